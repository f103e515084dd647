#pragma once
// EpgStore: the programme guide database of the core. Owns its handle until
// `close`; a closed store raises StateError "EpgStore has been closed".
#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include "zenthra/owned_handle.h"

namespace zenthra {

class ContentStore;

class EpgStore : public StoreFacade {
 public:
  // Raises ZenthraException "Failed to open EPG database: <last error>".
  explicit EpgStore(const QString& path);

  // Each raises ZenthraException when the core answers non-zero.
  void ingestXmltvFile(const QString& path, int32_t hoursBack, int32_t hoursForward, bool clearExisting = false);
  void ingestXmltvUrl(const QString& url, bool clearExisting, int32_t hoursBack, int32_t hoursForward);
  void insertEvent(const QString& channelId, const QDateTime& start, const QDateTime& end, const QString& title,
                   const std::optional<QString>& description = std::nullopt);
  int32_t prune(int64_t cutoffSeconds);
  int32_t runRetentionPolicy(const ContentStore& content, int32_t pastHours, int32_t futureHours);
  void vacuum();
  // Raises ZenthraException "EPG meta query failed: <last error>" on null.
  QJsonObject getMeta();
};

// Whole seconds since the epoch, truncated toward zero as the core stores them.
int64_t epochSeconds(const QDateTime& time);

}  // namespace zenthra

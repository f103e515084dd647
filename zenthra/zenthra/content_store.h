#pragma once
// ContentStore: the content database of the core, through its table entries.
// Owns its handle from construction until `close` (or destruction); a closed
// store raises StateError "ContentStore has been closed". Use it on one thread.
#include <cstdint>
#include <optional>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "zenthra/owned_handle.h"

namespace zenthra {

class EpgStore;

class ContentStore : public StoreFacade {
 public:
  // Raises ZenthraException "Failed to open Content database: <last error>".
  explicit ContentStore(const QString& path);

  int64_t getProviderId(const QString& name);
  QJsonArray listProviders();
  void syncProviders(const QJsonArray& providers);
  void pruneProvider(int64_t providerId);
  std::optional<QString> findSeriesIdByName(int64_t providerId, const QString& name);
  void addFavorite(int64_t providerId, const QString& type, int64_t streamId, const QString& name,
                   const QString& logo);
  void removeFavorite(int64_t providerId, int64_t streamId, const QString& type);
  bool isFavorite(int64_t providerId, int64_t streamId, const QString& type);
  QJsonArray getFavorites(const QString& type);
  void setCategoryHidden(int64_t providerId, const QString& type, const QString& name, bool hidden);
  void setItemHidden(const QString& table, int64_t providerId, int64_t streamId, bool hidden);
  void setCategoryAdult(int64_t providerId, const QString& type, const QString& name, bool isAdult);
  void setItemAdult(const QString& table, int64_t providerId, int64_t streamId, bool isAdult);
  void setMetadata(const QString& key, const QString& value);
  void setAdultRegex(const QString& pattern);
  void setProviderFilterAdult(int64_t providerId, bool filterAdult);
  void resetAllHiddenFlags();
  QJsonObject getEpgDataCoverage(const EpgStore& epg);
  QJsonArray executeQuery(const QString& sql);
};

}  // namespace zenthra

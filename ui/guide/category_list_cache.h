#pragma once
// The channel lists of the five categories a window's guides showed last,
// least recently used first out, each with the channel focused there last.
// A `get` that hits makes the category the most recently used; reading or
// updating the focused channel leaves the order alone. Plain value owned by
// the window's guide storage. GUI-thread only.
#include <optional>

#include <QHash>
#include <QList>
#include <QString>

#include "records/catalog_summaries.h"

namespace app::guide {

class CategoryListCache {
 public:
  static constexpr int kCapacity = 5;

  std::optional<QList<catalog::ChannelSummaryDto>> get(qint64 categoryId);
  void put(qint64 categoryId, const QList<catalog::ChannelSummaryDto>& channels, const QString& focusedId,
           qint64 storedAtMs = 0);
  std::optional<QString> getLastFocusedChannel(qint64 categoryId) const;
  void updateLastFocusedChannel(qint64 categoryId, const QString& id);
  const QList<qint64>& order() const { return order_; }

 private:
  struct Entry {
    QList<catalog::ChannelSummaryDto> channels;
    QString focusedId;
    qint64 storedAtMs = 0;
  };
  QHash<qint64, Entry> entries_;
  QList<qint64> order_;  // least recently used first
};

}  // namespace app::guide

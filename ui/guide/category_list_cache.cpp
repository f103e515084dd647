/*
 * Keeps channel lists by category in a hash, next to a separate list of category ids whose front
 * is the next one to drop.
 */
#include "guide/category_list_cache.h"

namespace app::guide {

std::optional<QList<catalog::ChannelSummaryDto>> CategoryListCache::get(qint64 categoryId) {
  auto found = entries_.constFind(categoryId);
  if (found == entries_.constEnd()) return std::nullopt;
  order_.removeAll(categoryId);
  order_.append(categoryId);
  return found->channels;
}

void CategoryListCache::put(qint64 categoryId, const QList<catalog::ChannelSummaryDto>& channels,
                            const QString& focusedId, qint64 storedAtMs) {
  // Taking the id out first lets a category already held be stored again without evicting another;
  // with five others held, a new id drops the front one.
  order_.removeAll(categoryId);
  while (order_.size() >= kCapacity) entries_.remove(order_.takeFirst());
  entries_.insert(categoryId, {channels, focusedId, storedAtMs});
  order_.append(categoryId);
}

std::optional<QString> CategoryListCache::getLastFocusedChannel(qint64 categoryId) const {
  auto found = entries_.constFind(categoryId);
  if (found == entries_.constEnd()) return std::nullopt;
  return found->focusedId;
}

void CategoryListCache::updateLastFocusedChannel(qint64 categoryId, const QString& id) {
  // A category that is not held stays absent, because entries are created in put alone.
  auto found = entries_.find(categoryId);
  if (found != entries_.end()) found->focusedId = id;
}

}  // namespace app::guide

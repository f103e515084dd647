/*
 * Resolves the starting text to a channel id and returns that id if no tile shows it, else goes
 * once round the list for the first free one.
 */
#include "browse/multiview_pick_start.h"

#include "guide/guide_operations.h"

namespace app::browse {

std::optional<QString> firstChannelNotShown(const QList<catalog::ChannelSummaryDto>& channels, const QString& from,
                                            const QList<std::int64_t>& shown) {
  const std::optional<qint64> start = guide::resolveChannelIdFromInitial(from, channels);
  if (!start) return std::nullopt;
  if (!shown.contains(*start)) return QString::number(*start);
  qsizetype at = 0;
  while (at < channels.size() && guide::resolveChannelId(channels[at]) != *start) ++at;
  // Step 0 would be the start itself, already known to be shown. With four channels and at = 3,
  // step 1 wraps to index 0.
  for (qsizetype step = 1; step < channels.size(); ++step) {
    const qint64 id = guide::resolveChannelId(channels[(at + step) % channels.size()]);
    if (!shown.contains(id)) return QString::number(id);
  }
  return std::nullopt;
}

}  // namespace app::browse

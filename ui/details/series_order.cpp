/*
 * Sorts season keys, picks the seasons to open and turns a position into a fraction, each from its
 * arguments alone.
 */
#include "details/series_order.h"

#include <algorithm>

namespace app::details {

QStringList orderSeasonKeys(QStringList keys) {
  std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
    bool aNumber = false, bNumber = false;
    const qlonglong x = a.toLongLong(&aNumber);
    const qlonglong y = b.toLongLong(&bNumber);
    // As text "10" would precede "2"; "01" and "1" compare equal here and keep their given order.
    if (aNumber && bNumber) return x < y;
    if (aNumber != bNumber) return aNumber;  // numbers before anything else
    return a < b;
  });
  return keys;
}

QSet<QString> determineExpandedSeasons(const QStringList& orderedKeys, std::optional<int64_t> resumeSeason,
                                       const SeriesWatchHistory& history) {
  if (orderedKeys.size() == 1) return {orderedKeys.front()};
  if (resumeSeason) return {QString::number(*resumeSeason)};
  for (const QString& key : orderedKeys) {
    const auto entries = history.value(key);
    for (const EpisodeWatchHistoryItem& entry : entries)
      if (entry.progressMs >= 1 && !entry.watched) return {key};
  }
  return {};
}

double episodeProgressFraction(int64_t progressMs, bool watched) {
  if (progressMs < 1 || watched) return 0.0;
  // 15 minutes give 900000 / 1800000 = 0.5; from 28.5 minutes on the result stays at 0.95.
  return std::min(double(progressMs) / 1800000.0, 0.95);
}

}  // namespace app::details

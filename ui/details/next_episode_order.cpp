/*
 * Puts a series' episodes in playing order and finds the one after a given season and episode
 * pair. numberEpisodes flattens the seasons into one sorted list, and episodeAfter walks that list
 * forward from the current pair. Two small parsers take a series id from a link and a season from
 * a title, the latter with the same pattern that numbers the episodes.
 */
#include "details/next_episode_order.h"

#include <algorithm>

#include <QRegularExpression>

namespace app::details {

namespace {
const QRegularExpression& seasonEpisodePattern() {
  static const QRegularExpression pattern("[sS](\\d+)[eE](\\d+)");
  return pattern;
}
// Digits too long for 64 bits count as unparsed and give the fallback.
int64_t parsedOr(const QString& text, int64_t fallback) {
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  return ok ? value : fallback;
}
}  // namespace

QList<NumberedEpisode> numberEpisodes(const catalog::XSeries& series) {
  QList<NumberedEpisode> out;
  for (const auto& season : series.episodes) {
    for (const auto& episode : season.episodes) {
      int64_t s = -1, e = -1;
      if (!episode.title.isEmpty()) {
        const QRegularExpressionMatch match = seasonEpisodePattern().match(episode.title);
        if (match.hasMatch()) {
          s = parsedOr(match.captured(1), -1);
          e = parsedOr(match.captured(2), -1);
        }
      }
      // Season and number fall back separately. "S00E07" with a season field of 1 becomes season
      // 1, episode 7. A field of 0 is kept, since only negative values are dropped.
      if (s < 1) s = episode.season;
      if (e < 1) e = episode.episodeNum;
      if (s < 0 || e < 0) continue;
      out.append({episode, s, e});
    }
  }
  // The stable sort keeps episodes with equal numbers in the order the series lists them.
  std::stable_sort(out.begin(), out.end(), [](const NumberedEpisode& a, const NumberedEpisode& b) {
    return a.season != b.season ? a.season < b.season : a.number < b.number;
  });
  return out;
}

// The pair must come from the same numbering: an episode titled "S02E05" is found as 2 and 5,
// whatever its fields say. In 1x09, 1x10, 1x10, 2x01 the one after 1x10 is 2x01. An unknown pair
// gives none.
std::optional<NumberedEpisode> episodeAfter(const catalog::XSeries& series, int64_t season, int64_t episode) {
  const QList<NumberedEpisode> all = numberEpisodes(series);
  int current = -1;
  for (int i = 0; i < all.size() && current < 0; ++i)
    if (all[i].season == season && all[i].number == episode) current = i;
  if (current < 0) return std::nullopt;
  // Twins of the current numbers are the same episode twice: pass over them.
  for (int i = current + 1; i < all.size(); ++i) {
    const NumberedEpisode& candidate = all[i];
    if (candidate.season == season && candidate.number == episode) continue;
    if (candidate.season < season || (candidate.season == season && candidate.number <= episode)) return std::nullopt;
    return candidate;
  }
  return std::nullopt;
}

std::optional<QString> seriesIdFromLink(const QString& link) {
  static const QRegularExpression pattern("[?&]series_id=(\\d+)");
  const QRegularExpressionMatch match = pattern.match(link);
  if (!match.hasMatch()) return std::nullopt;
  // The id stays text, so leading zeros survive and its length doesn't matter.
  return match.captured(1);
}

int64_t seasonFromTitle(const QString& title, int64_t fallback) {
  const QRegularExpressionMatch match = seasonEpisodePattern().match(title);
  if (!match.hasMatch()) return fallback;
  return parsedOr(match.captured(1), fallback);
}

}  // namespace app::details

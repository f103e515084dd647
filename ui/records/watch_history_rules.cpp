/*
 * Decides what the watch-history page shows and where its selection goes, from values alone.
 * Episodes are reduced to one per series by a key of cleaned title and provider, and both lists
 * are ordered by last watched time. To open an entry, a matcher looks through the catalogue
 * candidates of one provider, and a converter copies the hit into the record type used for
 * details. The remaining functions are arithmetic and table lookups for the progress bar, arrow
 * keys, scrolling and icons.
 */
#include "records/watch_history_rules.h"

#include <algorithm>

#include <QHash>
#include <QRegularExpression>

namespace app::watch_history {

QString cleanSeriesTitle(const QString& title) {
  static const QRegularExpression trailingDash(QStringLiteral("\\s*-\\s*$"));
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  // Trimming and the end anchor confine the dash removal to the tail: "  The  Show -  " becomes
  // "The Show", while "A-B" stays. One dash goes at most, so "A - -" becomes "A -".
  QString clean = title.trimmed();
  clean.remove(trailingDash);
  clean.replace(blanks, QStringLiteral(" "));
  return clean;
}

QString normalisedProvider(const QString& provider) {
  // Only a blank provider is replaced; any other comes back untrimmed, so " P" and "P" give
  // different series keys.
  return provider.trimmed().isEmpty() ? QStringLiteral("default") : provider;
}

QString seriesKey(const EpisodeWatchHistoryItem& episode) {
  return cleanSeriesTitle(episode.seriesTitle) + QLatin1Char('_') + normalisedProvider(episode.providerName);
}

QList<EpisodeWatchHistoryItem> latestEpisodePerSeries(const QList<EpisodeWatchHistoryItem>& episodes) {
  // A `QHash` has no dependable order, so the keys are also listed as first seen. That makes the
  // result repeatable when times are equal.
  QStringList order;
  QHash<QString, EpisodeWatchHistoryItem> newest;
  for (const EpisodeWatchHistoryItem& e : episodes) {
    const QString key = seriesKey(e);
    auto it = newest.find(key);
    if (it == newest.end()) {
      order << key;
      newest.insert(key, e);
    } else if (e.lastWatchedTimestamp > it->lastWatchedTimestamp) {
      *it = e;
    }
  }
  QList<EpisodeWatchHistoryItem> result;
  for (const QString& key : order) result << newest.value(key);
  // Entries with equal times keep their first-seen order.
  std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
    return a.lastWatchedTimestamp > b.lastWatchedTimestamp;
  });
  return result;
}

QList<MovieWatchHistoryItem> moviesNewestFirst(QList<MovieWatchHistoryItem> movies) {
  std::stable_sort(movies.begin(), movies.end(), [](const auto& a, const auto& b) {
    return a.lastWatchedTimestamp > b.lastWatchedTimestamp;
  });
  return movies;
}

std::optional<double> progressShare(qint64 progressMs, bool episode, std::optional<qint64> durationMs) {
  if (progressMs <= kMinProgressMs) return std::nullopt;
  // A length of zero or less counts as unknown, which also rules out a division by zero. An
  // episode at 1350000 ms without a length gives 1350000 / 2700000 = 0.5.
  const double full = static_cast<double>(durationMs && *durationMs > 0 ? *durationMs
                                          : episode                     ? kEpisodeFullMs
                                                                        : kMovieFullMs);
  // A position past the assumed length fills the bar and no more: a movie at 9000000 ms gives
  // 1.67, cut to 1.
  return std::clamp(static_cast<double>(progressMs) / full, 0.0, 1.0);
}

MovieCandidate bestMovieCandidate(const MovieWatchHistoryItem& entry, const QList<catalog::VodSummaryDto>& candidates) {
  MovieCandidate exact;
  MovieCandidate partial;
  const QString wanted = entry.title.toLower();
  for (const catalog::VodSummaryDto& c : candidates) {
    if (c.providerName != entry.providerName) continue;
    // An id match ends the search at once, even if an equal title was already noted; titles are
    // only weighed after the whole list has been seen.
    if (entry.movieId && c.sourceStreamId == *entry.movieId) return {c, MovieMatch::byId};
    if (!exact.found && c.title.compare(entry.title, Qt::CaseInsensitive) == 0) {
      exact = {c, MovieMatch::exactTitle};
    } else if (!partial.found && !wanted.isEmpty() && c.title.toLower().contains(wanted)) {
      // Every title contains the empty text, so without the `isEmpty` test an entry with no title
      // would match the first candidate.
      partial = {c, MovieMatch::partialTitle};
    }
  }
  return exact.found ? exact : partial;
}

catalog::XStream movieStreamOf(const catalog::VodSummaryDto& candidate) {
  catalog::XStream stream;
  stream.name = candidate.title;
  stream.streamId = QString::number(candidate.sourceStreamId);
  stream.streamIcon = candidate.posterUrl.value_or(QString());
  stream.categoryId = candidate.providerCategoryId;
  stream.streamType = QStringLiteral("movie");
  stream.dbId = candidate.id;
  return stream;
}

QStringList seriesProviders(const QString& provider) {
  QStringList providers{provider};
  if (provider.trimmed().isEmpty() || provider == QLatin1String("default"))
    providers << QStringLiteral("tv") << QStringLiteral("series") << QStringLiteral("vod");
  return providers;
}

std::optional<catalog::SeriesSummaryDto> matchSeries(const QString& rawTitle, const QString& provider,
                                                     const QList<catalog::SeriesSummaryDto>& candidates) {
  const QString cleaned = cleanSeriesTitle(rawTitle);
  for (const catalog::SeriesSummaryDto& c : candidates) {
    if (c.providerName != provider) continue;
    // Unlike the movie search, all three tests share one pass, so list order decides: for "Show",
    // an earlier "Big Show Night" wins over a later "Show". A raw title of "-" cleans to nothing
    // and must not match by containment.
    if (c.title.compare(cleaned, Qt::CaseInsensitive) == 0 || c.title.compare(rawTitle, Qt::CaseInsensitive) == 0 ||
        (!cleaned.isEmpty() && c.title.toLower().contains(cleaned.toLower())))
      return c;
  }
  return std::nullopt;
}

catalog::XSeriesInfo seriesInfoOf(const catalog::SeriesSummaryDto& candidate) {
  catalog::XSeriesInfo info;
  info.name = candidate.title;
  info.categoryId = candidate.providerCategoryId;
  info.cover = candidate.posterUrl.value_or(QString());
  info.seriesId = candidate.seriesId;
  return info;
}

// `from.section` indexes `counts` directly, so it must be 0 to 2.
Selection moveSelection(Selection from, int key, const int counts[3]) {
  Selection to = from;
  const int count = counts[from.section];
  auto fit = [&](int section) {
    to.section = section;
    const int n = counts[section];
    // With counts {5, 2, 0}, going down from item 4 of section 0 lands on item 1 of section 1. An
    // empty section gives item 0, not -1.
    if (to.item > n - 1) to.item = n > 0 ? n - 1 : 0;
  };
  switch (key) {
    case Qt::Key_Left:
      if (count > 0 && from.item > 0) --to.item;
      break;
    case Qt::Key_Right:
      if (count > 0 && from.item < count - 1) ++to.item;
      break;
    case Qt::Key_Up:
      if (from.section > 0) fit(from.section - 1);
      break;
    case Qt::Key_Down:
      if (from.section < 2) fit(from.section + 1);
      break;
    default: break;
  }
  return to;
}

double rowOffset(int item, int count, double visibleWidth) {
  constexpr double kCard = 196.0;
  if (count <= 0 || count * kCard <= visibleWidth) return 0;
  // Item 10 of 20 in a width of 1000 gives 1960 - 500 + 90 = 1550. Early items come out negative,
  // item 0 at -410, hence the clamping left to the caller.
  return item * kCard - visibleWidth / 2 + 90;
}

char32_t emptySectionIcon(int section) {
  static constexpr char32_t icons[3] = {0xe1b2, 0xe02c, 0xe1b2};  // tv, movie, tv
  // A section outside 0 to 2 takes the nearest end of the table instead of reading past it.
  return icons[std::clamp(section, 0, 2)];
}

char32_t cardPlaceholderIcon(int section) {
  static constexpr char32_t icons[3] = {0xe333, 0xe02c, 0xe639};  // tv, movie, live tv
  return icons[std::clamp(section, 0, 2)];
}

}  // namespace app::watch_history

#pragma once
// The rules of the watch-history page, apart from its widgets: how episode
// entries group into one card per series, how a history entry is matched
// to a catalogue record, the progress bar's share and the page's selection
// moves. Pure functions on values; any thread.
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "records/catalog_summaries.h"
#include "records/watch_history_item.h"
#include "records/xseries.h"
#include "records/xstream.h"

namespace app::watch_history {

constexpr qint64 kMinProgressMs = 30000;
constexpr qint64 kMovieFullMs = 5400000;
constexpr qint64 kEpisodeFullMs = 2700000;

// Trimmed, a trailing dash (and the blanks around it) removed, blank runs
// made one blank.
QString cleanSeriesTitle(const QString& title);
// The provider, or "default" when it is blank.
QString normalisedProvider(const QString& provider);
// "<cleaned title>_<normalised provider>"; case-sensitive.
QString seriesKey(const EpisodeWatchHistoryItem& episode);
// One entry per series (its most recently watched episode), newest first.
QList<EpisodeWatchHistoryItem> latestEpisodePerSeries(const QList<EpisodeWatchHistoryItem>& episodes);
// Newest first.
QList<MovieWatchHistoryItem> moviesNewestFirst(QList<MovieWatchHistoryItem> movies);

// The share of the bar filled (0..1), or none when no bar shows (30 s or
// less): of the entry's length where it is known, else of a typical one.
std::optional<double> progressShare(qint64 progressMs, bool episode, std::optional<qint64> durationMs = std::nullopt);

enum class MovieMatch { none, byId, exactTitle, partialTitle };
// Among the provider's candidates, the best: the one whose source stream id
// is the entry's movie id, else the first with an equal title (ignoring
// case), else the first whose title contains the entry's.
struct MovieCandidate {
  std::optional<catalog::VodSummaryDto> found;
  MovieMatch match = MovieMatch::none;
};
MovieCandidate bestMovieCandidate(const MovieWatchHistoryItem& entry, const QList<catalog::VodSummaryDto>& candidates);
// The movie record the details page opens.
catalog::XStream movieStreamOf(const catalog::VodSummaryDto& candidate);

// Providers to search a series under: its own, and for a blank or
// "default" provider also "tv", "series" and "vod".
QStringList seriesProviders(const QString& provider);
// The first candidate of `provider` whose title equals the cleaned or raw
// title (ignoring case) or contains the cleaned title.
std::optional<catalog::SeriesSummaryDto> matchSeries(const QString& rawTitle, const QString& provider,
                                                     const QList<catalog::SeriesSummaryDto>& candidates);
catalog::XSeriesInfo seriesInfoOf(const catalog::SeriesSummaryDto& candidate);

// The selection: section 0 channels, 1 movies, 2 series.
struct Selection {
  int section = 0;
  int item = 0;
  bool operator==(const Selection&) const = default;
};
// The selection after an arrow key, given each section's entry count.
Selection moveSelection(Selection from, int key, const int counts[3]);
// Page offset of a section and row offset of an item (clamped by the caller).
inline double sectionOffset(int section) { return section * 234.0; }
double rowOffset(int item, int count, double visibleWidth);

// The icon font's glyphs for a section's empty state and for a card without a
// picture (sections: channels, movies, series).
char32_t emptySectionIcon(int section);
char32_t cardPlaceholderIcon(int section);

}  // namespace app::watch_history

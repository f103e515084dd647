#pragma once
// The search drawer's filters and the shaping of its result rows: which
// kinds a search covers, how cached or refined rows are filtered, the order
// inside each group, the header clean-up, the subset (refinement) test and
// the air-time text of a future programme. Plain functions over rows;
// GUI thread (the matcher's cache is not locked).
#include <functional>

#include <QList>
#include <QString>

#include "search/x_channel_search.h"

namespace app {

class SearchTextMatcher;

struct SearchFilters {
  bool liveTv = true;
  bool movies = true;
  bool series = true;
  bool plex = true;
  bool detailed = false;
  bool future = false;
  bool plexAvailable = false;

  struct Descriptor {
    QString label;
    bool isEnabled = false;
  };
  // "Live TV", "Movies", "Series", ["Plex" while available], "Detailed", "Future".
  QList<Descriptor> descriptors() const;
  static int defaultFocusIndex(int count) { return count <= 0 ? -1 : (count == 1 ? 0 : 1); }
  // Flips the named filter; true for the content filters (live, movies,
  // series, Plex), false for "Detailed" and "Future".
  bool toggle(const QString& label);
  bool isOn(const QString& label) const;
  bool anyContentEnabled() const { return liveTv || movies || series || (plexAvailable && plex); }
  bool allPass() const { return liveTv && movies && series && (!plexAvailable || plex); }
};

using SearchRows = QList<XChannelSearch>;

// Rows unchanged when every filter passes; otherwise the content rows of
// enabled kinds under fresh headers, or one "No results found" header.
SearchRows applyFiltersToResults(const SearchRows& rows, const SearchFilters& filters);
// Drops every header that is not followed by a non-header row.
SearchRows cleanUpHeaders(const SearchRows& rows);
// The rows of `rows` whose texts hold every word of the query.
SearchRows filterPreviousResults(const SearchRows& rows, const QString& query, SearchTextMatcher& matcher);
// Whether `newQuery` only narrows `previousQuery` (both normalised).
bool canUseSubsetSearchFor(const QString& newQuery, const QString& previousQuery, SearchTextMatcher& matcher);

void sortLiveTvResults(SearchRows& rows, const QString& lowerQuery);
void sortVodResults(SearchRows& rows);
void sortFutureProgramResults(SearchRows& rows);
// Within each header's group, the rows whose name is the query itself
// (case and outer spaces aside) move to the top, the rest keep their order:
// a user who typed a whole title finds it first, not after its sequels.
void exactMatchesFirst(SearchRows& rows, const QString& query);
// "In 5 min", "In 3 hr", "Tomorrow at 2:00 PM", "Mon at 9:30 AM", "Jan 5 at 12:05 AM".
QString formatFutureAirTime(qint64 startSeconds, qint64 nowSeconds);

}  // namespace app

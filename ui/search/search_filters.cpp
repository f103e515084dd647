/*
 * Works on flat row lists in which a header row opens a group that runs to the next header.
 * Filtering and refining build new lists and take care that no header is left without rows, while
 * the sort functions reorder the given rows in place. The sorts take no account of headers, so
 * they belong on rows of one group before headers are added; exactMatchesFirst does respect the
 * groups.
 */
#include "search/search_filters.h"

#include <algorithm>

#include <QDateTime>

#include "search/search_utils.h"
#include "utils/clock_text.h"

namespace app {

namespace {

bool rowPasses(const XChannelSearch& row, const SearchFilters& f) {
  switch (row.kind()) {
    case SearchRowKind::channel:
    case SearchRowKind::futureProgram: return f.liveTv;
    case SearchRowKind::movie: return f.movies;
    case SearchRowKind::series: return f.series;
    case SearchRowKind::plex: return f.plexAvailable && f.plex;
    default: return false;
  }
}

QString lowerName(const XChannelSearch& row) {
  if (row.stream) return row.stream->name.toLower();
  if (row.seriesInfo) return row.seriesInfo->name.toLower();
  return {};
}

qint64 startOf(const XChannelSearch& row) { return row.epgProg ? row.epgProg->s : 0; }


}  // namespace

// A filter's position here is also its button index in the bar. "Detailed" is at 3 without Plex
// and at 4 with it, so filters should be addressed by label and not by a fixed index.
QList<SearchFilters::Descriptor> SearchFilters::descriptors() const {
  QList<Descriptor> list{{"Live TV", liveTv}, {"Movies", movies}, {"Series", series}};
  if (plexAvailable) list.append({"Plex", plex});
  list.append({"Detailed", detailed});
  list.append({"Future", future});
  return list;
}

bool SearchFilters::isOn(const QString& label) const {
  for (const auto& d : descriptors()) {
    if (d.label == label) return d.isEnabled;
  }
  return false;
}

bool SearchFilters::toggle(const QString& label) {
  if (label == "Live TV") liveTv = !liveTv;
  else if (label == "Movies") movies = !movies;
  else if (label == "Series") series = !series;
  else if (label == "Plex") plex = !plex;
  else if (label == "Detailed") detailed = !detailed;
  else if (label == "Future") future = !future;
  return label == "Live TV" || label == "Movies" || label == "Series" || label == "Plex";
}

// A header is held back until a row below it passes. With movies off, the "Movies" title is
// overwritten by the next header and does not reach the output. Two successive groups with the
// same title end up under one header, and rows before the first header get none.
SearchRows applyFiltersToResults(const SearchRows& rows, const SearchFilters& filters) {
  if (filters.allPass()) return rows;
  SearchRows out;
  QString under;           // title of the last header passed
  QString lastEmitted;     // title of the last header emitted
  bool emitted = false;
  for (const XChannelSearch& row : rows) {
    if (row.isHeader()) {
      under = row.headerTitle();
      continue;
    }
    if (!rowPasses(row, filters)) continue;
    if (!under.isEmpty() && !(emitted && lastEmitted == under)) {
      out.append(XChannelSearch::header(under));
      lastEmitted = under;
      emitted = true;
    }
    out.append(row);
  }
  if (out.isEmpty()) out.append(XChannelSearch::header("No results found"));
  return out;
}

// Of several headers in a row the last one survives, provided content follows it; a header at the
// very end goes.
SearchRows cleanUpHeaders(const SearchRows& rows) {
  SearchRows out;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (!rows[i].isHeader() || (i + 1 < rows.size() && !rows[i + 1].isHeader())) out.append(rows[i]);
  }
  return out;
}

// Headers are copied unchecked and the final clean-up removes those whose rows all went. Fields
// are joined before matching, so one query word may be found in the title and another in the plot.
SearchRows filterPreviousResults(const SearchRows& rows, const QString& query, SearchTextMatcher& matcher) {
  const QStringList words = SearchUtils::splitSearchQuery(matcher.memoizer(), query.toLower());
  SearchRows kept;
  for (const XChannelSearch& row : rows) {
    if (row.isHeader()) {
      kept.append(row);
      continue;
    }
    QStringList parts;
    if (row.channel) {
      parts = {row.channel->name, row.epgProg ? row.epgProg->t : QString()};
    } else if (row.stream) {
      parts = {row.stream->name};
    } else if (row.seriesInfo) {
      parts = {row.seriesInfo->name, row.seriesInfo->genre, row.seriesInfo->cast, row.seriesInfo->plot};
    } else if (row.plexItem) {
      const SearchPlexItem& p = *row.plexItem;
      parts = {p.title, p.summary.value_or(QString()), p.parentTitle.value_or(QString()),
               p.grandparentTitle.value_or(QString())};
    } else {
      continue;  // the load-more row
    }
    if (matcher.matchesAllWords(parts.join(' ').toLower(), words)) kept.append(row);
  }
  return cleanUpHeaders(kept);
}

// Decides whether old rows can be refined instead of searching again. "star" to "star wars" passes
// by prefix. "wars st" to "star wars" passes by words, as each old word begins some new one. "star
// wars" to "star trek 2" fails because nothing begins with "wars".
bool canUseSubsetSearchFor(const QString& newQuery, const QString& previousQuery, SearchTextMatcher& matcher) {
  if (previousQuery.isEmpty() || newQuery.isEmpty() || newQuery.size() <= previousQuery.size()) return false;
  const QString next = newQuery.toLower();
  const QString previous = previousQuery.toLower();
  if (next.startsWith(previous)) return true;
  const QStringList nextWords = SearchUtils::splitSearchQuery(matcher.memoizer(), next);
  const QStringList previousWords = SearchUtils::splitSearchQuery(matcher.memoizer(), previous);
  if (nextWords.size() < previousWords.size()) return false;
  return std::all_of(previousWords.begin(), previousWords.end(), [&](const QString& word) {
    return std::any_of(nextWords.begin(), nextWords.end(), [&](const QString& w) { return w.startsWith(word); });
  });
}

// Live rows come first, led by names that start with the query; the others go by start time. The
// query must already be in lower case, since only the names are lowered here.
void sortLiveTvResults(SearchRows& rows, const QString& lowerQuery) {
  std::stable_sort(rows.begin(), rows.end(), [&](const XChannelSearch& a, const XChannelSearch& b) {
    if (a.isLive != b.isLive) return a.isLive;
    const QString an = a.channel ? a.channel->name.toLower() : QString();
    const QString bn = b.channel ? b.channel->name.toLower() : QString();
    if (a.isLive) {
      const bool as = an.startsWith(lowerQuery), bs = bn.startsWith(lowerQuery);
      if (as != bs) return as;
    } else if (startOf(a) != startOf(b)) {
      return startOf(a) < startOf(b);
    }
    return an < bn;
  });
}

void sortVodResults(SearchRows& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const XChannelSearch& a, const XChannelSearch& b) { return lowerName(a) < lowerName(b); });
}

void exactMatchesFirst(SearchRows& rows, const QString& query) {
  const QString wanted = query.trimmed().toLower();
  if (wanted.isEmpty()) return;
  const auto exact = [&wanted](const XChannelSearch& row) {
    return !row.isHeader() && row.displayName().trimmed().toLower() == wanted;
  };
  // Each pass steps over one header and partitions up to the next, so headers stay in place. Two
  // adjacent headers give an empty range, and the loop still advances.
  auto group = rows.begin();
  while (group != rows.end()) {
    if (group->isHeader()) ++group;
    auto end = std::find_if(group, rows.end(), [](const XChannelSearch& row) { return row.isHeader(); });
    std::stable_partition(group, end, exact);
    group = end;
  }
}

void sortFutureProgramResults(SearchRows& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const XChannelSearch& a, const XChannelSearch& b) { return startOf(a) < startOf(b); });
}

// The elapsed time is tested before the calendar: at 22:00, a start at 08:00 the next day reads
// "In 10 hr", not "Tomorrow". From Monday 10:00, Tuesday 14:00 is 28 hours away and reads
// "Tomorrow", while Wednesday 09:00 falls through to the weekday. Dates are in local time. A start
// already past stays in the minutes branch, with zero or a negative number.
QString formatFutureAirTime(qint64 startSeconds, qint64 nowSeconds) {
  const qint64 diff = startSeconds - nowSeconds;
  const qint64 minutes = diff / 60;  // truncated towards zero
  if (minutes < 60) return QStringLiteral("In %1 min").arg(minutes);
  const qint64 hours = diff / 3600;
  if (hours < 24) return QStringLiteral("In %1 hr").arg(hours);
  const QDateTime start = QDateTime::fromSecsSinceEpoch(startSeconds);
  const QDateTime now = QDateTime::fromSecsSinceEpoch(nowSeconds);
  const QDateTime tomorrow(now.date().addDays(1), QTime(0, 0));
  const QDateTime dayAfter(now.date().addDays(2), QTime(0, 0));
  if (start > tomorrow && start < dayAfter) return "Tomorrow at " + clockText(start);
  static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (diff / 86400 < 7) return QString(kDays[start.date().dayOfWeek() - 1]) + " at " + clockText(start);
  return QStringLiteral("%1 %2 at %3")
      .arg(kMonths[start.date().month() - 1])
      .arg(start.date().day())
      .arg(clockText(start));
}

}  // namespace app

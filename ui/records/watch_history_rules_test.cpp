// The watch-history page's rules on values: series grouping, the progress
// bar, matching an entry to a catalogue record, the providers a series is
// searched under and the selection moves.
#include "records/watch_history_rules.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "theme/fonts.h"

namespace app::watch_history {
namespace {

// Sets only what grouping and ordering read, plus the progress, which lets a test tell which of
// two entries survived. `title` stays empty, as the series key is built from `seriesTitle`.
EpisodeWatchHistoryItem episode(const QString& series, const QString& provider, qint64 at, qint64 progress = 0) {
  EpisodeWatchHistoryItem e;
  e.seriesTitle = series;
  e.providerName = provider;
  e.lastWatchedTimestamp = at;
  e.progressMs = progress;
  return e;
}

TEST(WatchHistoryRulesTest, SeriesGroupByCleanedTitleAndProvider) {
  EXPECT_EQ(cleanSeriesTitle("  The  Show -  "), "The Show");
  EXPECT_EQ(cleanSeriesTitle("A-B"), "A-B");
  EXPECT_EQ(normalisedProvider("  "), "default");
  // Both halves of the key are normalised here: the dash goes from the title and the empty
  // provider becomes "default".
  EXPECT_EQ(seriesKey(episode("Show -", "", 1)), "Show_default");

  // "Show -" and "Show" share the key "Show_P", so three entries make two cards. The entry at 30
  // replaces the one at 10, and "Other" at 20 comes second although it was last in the input.
  const QList<EpisodeWatchHistoryItem> one = latestEpisodePerSeries(
      {episode("Show -", "P", 10, 100), episode("Show", "P", 30, 300), episode("Other", "P", 20)});
  ASSERT_EQ(one.size(), 2);
  EXPECT_EQ(one[0].seriesTitle, "Show");  // the newer episode stands for its series
  EXPECT_EQ(one[0].progressMs, 300);
  EXPECT_EQ(one[1].seriesTitle, "Other");

  // Two providers, and letter case, keep series apart.
  EXPECT_EQ(latestEpisodePerSeries({episode("Show -", "P", 1), episode("Show", "Q", 2)}).size(), 2);
  // The keys "show_P" and "Show_P" differ, because cleaning leaves letter case alone.
  EXPECT_EQ(latestEpisodePerSeries({episode("show", "P", 1), episode("Show", "P", 2)}).size(), 2);
}

// The first two cases sit on either side of the 30 s limit, which itself shows no bar. The 9000000
// case is longer than the assumed movie length and must stop at 1. No case passes a duration, so
// only the typical lengths are covered.
TEST(WatchHistoryRulesTest, ProgressBarShare) {
  struct Case {
    qint64 ms;
    bool episode;
    std::optional<double> share;
  } cases[] = {
      {30000, false, std::nullopt}, {30001, false, 30001.0 / 5400000}, {5400000, false, 1.0},
      {9000000, false, 1.0},        {1350000, true, 0.5},              {0, true, std::nullopt},
  };
  for (const Case& c : cases) {
    // Exact comparison of doubles holds here because the expected share comes from the same
    // division, or is a value such as 0.5 that a double holds exactly.
    EXPECT_EQ(progressShare(c.ms, c.episode), c.share) << c.ms;
  }
}

TEST(WatchHistoryRulesTest, MovieCandidatesRankByIdThenExactThenPartialTitle) {
  // The category is the same for each candidate; it is there to be checked on the stream built at
  // the end.
  auto vod = [](const QString& title, const QString& provider, qint64 id) {
    catalog::VodSummaryDto v;
    v.title = title;
    v.providerName = provider;
    v.sourceStreamId = id;
    v.providerCategoryId = "7";
    return v;
  };
  MovieWatchHistoryItem entry;
  entry.title = "Heat";
  entry.providerName = "P";
  // The order is chosen to trip a first-hit search: a partial title comes first, then an equal
  // title under another provider, then the equal title that should win. The last one, id 4, is
  // only a partial title, so it can win by id alone.
  const QList<catalog::VodSummaryDto> list = {vod("Heat (Director's Cut)", "P", 1), vod("heat", "Q", 2),
                                              vod("HEAT", "P", 3), vod("Heat 2", "P", 4)};
  struct Case {
    std::optional<int64_t> movieId;
    qint64 wanted;
    MovieMatch match;
  } cases[] = {{4, 4, MovieMatch::byId}, {std::nullopt, 3, MovieMatch::exactTitle}, {99, 3, MovieMatch::exactTitle}};
  // Id 4 must beat the equal title at 3. Without an id, or with 99, which no candidate has, the
  // search falls back to the title and finds "HEAT" despite its case.
  for (const Case& c : cases) {
    entry.movieId = c.movieId;
    const MovieCandidate best = bestMovieCandidate(entry, list);
    ASSERT_TRUE(best.found);
    EXPECT_EQ(best.found->sourceStreamId, c.wanted);
    EXPECT_EQ(best.match, c.match);
  }
  entry.movieId.reset();
  // The equal title now belongs to "Q" and is skipped, which leaves the partial one.
  const MovieCandidate partial = bestMovieCandidate(entry, {vod("Heat (Director's Cut)", "P", 1), vod("Heat", "Q", 2)});
  ASSERT_TRUE(partial.found);
  EXPECT_EQ(partial.found->title, "Heat (Director's Cut)");
  EXPECT_EQ(partial.match, MovieMatch::partialTitle);
  // With no candidate from the entry's provider, even an equal title gives nothing.
  EXPECT_FALSE(bestMovieCandidate(entry, {vod("Heat", "Q", 2)}).found);

  const catalog::XStream stream = movieStreamOf(*partial.found);
  // The candidate's numeric source id 1 arrives as text.
  EXPECT_EQ(stream.streamId, "1");
  EXPECT_EQ(stream.categoryId, "7");
  EXPECT_EQ(stream.streamType, "movie");
}

TEST(WatchHistoryRulesTest, SeriesSearchProvidersAndMatch) {
  EXPECT_EQ(seriesProviders("default"), (QStringList{"default", "tv", "series", "vod"}));
  // The empty provider stays first in the list as it is; it is not rewritten to "default".
  EXPECT_EQ(seriesProviders(""), (QStringList{"", "tv", "series", "vod"}));
  EXPECT_EQ(seriesProviders("P"), QStringList{"P"});
  // Title and provider together make the series id, so one comparison shows which candidate was
  // picked.
  auto s = [](const QString& title, const QString& provider) {
    catalog::SeriesSummaryDto d;
    d.title = title;
    d.providerName = provider;
    d.seriesId = title + provider;
    return d;
  };
  // The candidate of "Q" is passed over although its title is equal once cleaned; "the show" then
  // matches regardless of case.
  EXPECT_EQ(matchSeries("The Show -", "P", {s("The Show", "Q"), s("the show", "P")})->seriesId, "the showP");
  // Only containment can match here, as "Big Show Night" equals neither form of the title.
  EXPECT_EQ(matchSeries("Show", "P", {s("Big Show Night", "P")})->seriesId, "Big Show NightP");
  EXPECT_FALSE(matchSeries("Show", "P", {s("Other", "P")}));
}

TEST(WatchHistoryRulesTest, SelectionMovesWithoutWrapping) {
  // The lengths fall from row to row, and the last row is empty, so moving down meets both the
  // shortened item and the row without items.
  const int counts[3] = {5, 2, 0};
  struct Case {
    Selection from;
    int key;
    Selection to;
  } cases[] = {
      {{0, 4}, Qt::Key_Down, {1, 1}},  // the item is clamped to the shorter row
      {{1, 1}, Qt::Key_Down, {2, 0}},  // an empty row selects item 0
      {{2, 0}, Qt::Key_Down, {2, 0}},  // no wrap at the last section
      {{0, 2}, Qt::Key_Up, {0, 2}},    // nor at the first
      {{0, 0}, Qt::Key_Left, {0, 0}},  {{0, 4}, Qt::Key_Right, {0, 4}},
      {{0, 3}, Qt::Key_Right, {0, 4}}, {{2, 0}, Qt::Key_Right, {2, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(moveSelection(c.from, c.key, counts), c.to) << c.from.section << "/" << c.from.item << " key " << c.key;
  }
  // Four cards take 4 * 196 = 784, less than the width of 1000.
  EXPECT_EQ(rowOffset(3, 4, 1000), 0);  // fits: no scroll
  // Twenty cards need 3920, so the row scrolls, here to 1550.
  EXPECT_EQ(rowOffset(10, 20, 1000), 10 * 196 - 500 + 90);
}

}  // namespace
}  // namespace app::watch_history

namespace app::watch_history {
namespace {

// A code point the bundled icon font lacks paints as an empty box.
TEST(WatchHistoryRulesTest, EveryIconIsInTheBundledIconFont) {
  // Without the font the metrics would describe some other font and say nothing about these code
  // points, so the test is skipped, not failed.
  if (!toolkit::iconFontAvailable()) GTEST_SKIP() << "the icon font is not installed";
  const QFontMetrics metrics(toolkit::iconFont(48));
  // Covers each section the tables hold an icon for; the message names the section, as the loop
  // would otherwise hide which glyph is absent.
  for (int section = 0; section < 3; ++section) {
    EXPECT_TRUE(metrics.inFontUcs4(emptySectionIcon(section))) << "empty state of section " << section;
    EXPECT_TRUE(metrics.inFontUcs4(cardPlaceholderIcon(section))) << "card of section " << section;
  }
}

}  // namespace
}  // namespace app::watch_history

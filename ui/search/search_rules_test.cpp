// The search drawer's rules as case tables: text matching and distance,
// Plex title normalisation, the refinement test, air times, the filters on
// cached rows, the group orders, the history preference and the Plex source
// (merging, per-server identity, connection choice, the token's host check).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include "clock/clock.h"
#include "search/plex_search.h"
#include "search/search_filters.h"
#include "search/search_history.h"
#include "search/search_utils.h"
#include "support/event_loop_wait.h"
#include "ui_support/future_wait.h"
#include "utils/memory_monitor.h"
#include "utils/preferences.h"
#include "ui_support/clock_convention.h"

namespace app {
namespace {

// The order of the members matters: they are built from top to bottom, memo takes clock and
// monitor, and matcher takes memo. Each test gets a new fixture, so no cached answer passes from
// one test to the next.
class SearchRulesTest : public ::testing::Test {
 protected:
  toolkit::FakeClock clock;
  MemoryMonitor monitor;
  StringMemoizer memo{clock, monitor};
  SearchTextMatcher matcher{memo};
};

// A start other than 0 attaches a half-hour programme (1800 s); 0 means no programme at all.
XChannelSearch channelRow(const QString& name, bool live = true, qint64 start = 0) {
  XChannelSearch row;
  row.type = "Live TV";
  row.providerName = QStringLiteral("P");
  catalog::XChannel c;
  c.name = name;
  row.channel = c;
  row.isLive = live;
  if (start) row.epgProg = catalog::EpgProg{"Show", "", start, start + 1800, 0, ""};
  return row;
}
XChannelSearch movieRow(const QString& name) {
  XChannelSearch row;
  row.type = "Movies";
  row.providerName = QStringLiteral("P");
  catalog::XStream s;
  s.name = name;
  row.stream = s;
  return row;
}
XChannelSearch seriesRow(const QString& name) {
  XChannelSearch row;
  row.type = "Series";
  row.providerName = QStringLiteral("P");
  catalog::XSeriesInfo s;
  s.name = name;
  row.seriesInfo = s;
  return row;
}
// Flattens rows to text so that one comparison checks kind, order and name: "#" marks a header,
// "+" the load-more row, and the others show their display name.
QStringList names(const SearchRows& rows) {
  QStringList out;
  for (const auto& r : rows) out << (r.isHeader() ? "#" + r.headerTitle() : r.kind() == SearchRowKind::loadMore ? "+" : r.displayName());
  return out;
}

TEST_F(SearchRulesTest, TextMatchingDistanceAndNormalisation) {
  EXPECT_EQ(SearchUtils::splitSearchQuery(memo, "  Star   WARS "), (QStringList{"star", "wars"}));
  EXPECT_TRUE(SearchUtils::splitSearchQuery(memo, "   ").isEmpty());
  // A word may match in the middle of another, as "wars" does in "Starwars". An empty word list
  // matches nothing, although "all of no words" could be read as true.
  struct Match { const char* text; QStringList words; bool expected; } matches[] = {
      {"Star Wars: A New Hope", {"star", "wars"}, true},
      {"Starwars", {"wars"}, true},
      {"Star Trek", {"star", "wars"}, false},
      {"Anything", {}, false},
  };
  for (const auto& m : matches) {
    SCOPED_TRACE(m.text);
    EXPECT_EQ(SearchUtils::matchesAllWords(memo, m.text, m.words), m.expected);
    EXPECT_EQ(matcher.matchesAllWords(m.text, m.words), m.expected);
    // The same call is made twice on purpose: the second has to give the same answer when the
    // matcher already knows the text and the words.
    EXPECT_EQ(matcher.matchesAllWords(m.text, m.words), m.expected) << "the cached answer";
  }
  // Edits divided by the length of the longer text. "flaw" to "lawn" takes two edits, drop the f
  // and add an n, so 2 / 4 = 0.5; "kitten" to "sitting" takes 3 over 7. Two empty texts must give
  // 0, not a division by zero.
  struct Distance { const char* a; const char* b; double expected; } distances[] = {
      {"", "", 0.0}, {"same", "same", 0.0}, {"", "abc", 1.0}, {"flaw", "lawn", 0.5}, {"kitten", "sitting", 3.0 / 7}};
  for (const auto& d : distances) EXPECT_DOUBLE_EQ(SearchUtils::normalizedLevenshtein(d.a, d.b), d.expected) << d.a;
  EXPECT_EQ(SearchUtils::normalizePlexText("The Matrix: Reloaded (2003)"), "the matrix reloaded 2003");
  // An accented letter is not folded to its plain form. It becomes a space like punctuation does,
  // so the word splits in two, and the outer spaces are trimmed.
  EXPECT_EQ(SearchUtils::normalizePlexText(QString::fromUtf8("  Amélie  ")), "am lie");
}

TEST_F(SearchRulesTest, RefinementOnlyWhenEveryEarlierWordStillLeads) {
  // Earlier rows can be narrowed only if the new query cannot match more than the old one. So each
  // old word must begin some new word, in any order: "wa st" extends "st", but "star wa" does not
  // extend "wars". The same query again, or an empty one on either side, is no refinement.
  struct Case { const char* next; const char* previous; bool expected; } cases[] = {
      {"stargate", "star", true}, {"wars star", "star", true}, {"wa st", "st", true},
      {"star", "star wars", false}, {"star wa", "wars", false}, {"star", "star", false},
      {"abc", "", false}, {"", "ab", false}, {"abc", "ab", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canUseSubsetSearchFor(c.next, c.previous, matcher), c.expected) << c.next << " / " << c.previous;
  }
}

TEST(SearchAirTime, FutureAirTimes) {
  // Held in a named local so that it lasts for the whole test; the expected texts below are in
  // 12-hour form.
  const app::testing::ClockConventionScope twelveHours(ClockConvention::hours12);
  const QDateTime noon(QDate(2026, 3, 2), QTime(12, 0));  // a Monday, local time
  const qint64 now = noon.toSecsSinceEpoch();
  // Minutes and hours are cut, not rounded: 59 min 59 s reads as 59 min, and 90 min as 1 hr. A
  // start in the past keeps its minus sign. Further off, the text goes by calendar day: noon plus
  // 30 hours is 6 PM the next day, hence "Tomorrow", then comes a weekday and then a date.
  struct Case { qint64 start; const char* expected; } cases[] = {
      {now + 59 * 60 + 59, "In 59 min"},
      {now + 90 * 60, "In 1 hr"},
      {now - 5 * 60, "In -5 min"},
      {QDateTime(QDate(2026, 3, 3), QTime(14, 0)).toSecsSinceEpoch(), "Tomorrow at 2:00 PM"},
      {now + 30 * 3600, "Tomorrow at 6:00 PM"},
      {QDateTime(QDate(2026, 3, 5), QTime(0, 5)).toSecsSinceEpoch(), "Thu at 12:05 AM"},
      {QDateTime(QDate(2026, 3, 20), QTime(12, 30)).toSecsSinceEpoch(), "Mar 20 at 12:30 PM"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFutureAirTime(c.start, now).toStdString(), c.expected);
}

TEST_F(SearchRulesTest, FiltersOnCachedRowsKeepHeadersOnlyWhereRowsStay) {
  const SearchRows cached = {XChannelSearch::header("Live TV Channels"), channelRow("BBC One"),
                             XChannelSearch::header("Movies"), movieRow("Alien"), XChannelSearch::header("Series"),
                             seriesRow("Bones"), XChannelSearch::loadMore()};
  // The flags stand for live, movies and series in that order, and those left out keep their
  // defaults. Once a group is switched off the load-more row goes too, while "all on" keeps it.
  // With every group off, a single header carries the message, so the result is not an empty list.
  struct Case { const char* name; SearchFilters filters; QStringList expected; } cases[] = {
      {"all on", {}, names(cached)},
      {"movies off", {true, false}, {"#Live TV Channels", "BBC One", "#Series", "Bones"}},
      {"only series", {false, false, true}, {"#Series", "Bones"}},
      {"nothing left", {false, false, false}, {"#No results found"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(applyFiltersToResults(cached, c.filters)), c.expected) << c.name;
  // A goes because another header follows it directly, and C because nothing follows it. Only B
  // still has a row.
  EXPECT_EQ(names(cleanUpHeaders({XChannelSearch::header("A"), XChannelSearch::header("B"), movieRow("x"),
                                  XChannelSearch::header("C")})),
            (QStringList{"#B", "x"}));
  EXPECT_EQ(names(filterPreviousResults(cached, "bon", matcher)), (QStringList{"#Series", "Bones"}));
}

TEST_F(SearchRulesTest, GroupOrders) {
  // Expected order: live channels that start with the query, by name regardless of case, then live
  // ones that merely contain it, then the rows that are not live by start time, so 1000 comes
  // before 2000.
  SearchRows live = {channelRow("Alibi BBC"), channelRow("bbc two"), channelRow("BBC One"),
                     channelRow("Later", false, 2000), channelRow("Sooner", false, 1000)};
  sortLiveTvResults(live, "bbc");
  EXPECT_EQ(names(live), (QStringList{"BBC One", "bbc two", "Alibi BBC", "Sooner", "Later"}));
  SearchRows spaced = {channelRow("bbcnews"), channelRow("bbc one")};
  // The query is passed with its trailing space. Only "bbc one" starts with "bbc ", so it has to
  // move ahead of "bbcnews", which was put in first.
  sortLiveTvResults(spaced, "bbc ");
  EXPECT_EQ(names(spaced), (QStringList{"bbc one", "bbcnews"}));
  SearchRows vod = {movieRow("b"), movieRow("A"), movieRow("c")};
  sortVodResults(vod);
  EXPECT_EQ(names(vod), (QStringList{"A", "b", "c"}));
}

// The order a search's rows take: each group sorted by its own rule, then
// the name the user typed in full at the top of its group.
TEST_F(SearchRulesTest, TheExactNameLeadsItsGroup) {
  enum class Kind { live, vod };
  struct Case {
    const char* name;
    Kind kind;
    QString query;
    SearchRows members;
    QStringList expected;
  };
  // In the first case sorting alone puts "A Alien Story" ahead of "Alien", and the exact-name step
  // then lifts "Alien" over it. In the channel case "GLOBO" does not start with "globo ", space
  // included, yet it has to lead the names that do.
  const Case cases[] = {
      {"a movie title behind its sequels and a title that sorts first", Kind::vod, "Alien",
       {movieRow("Aliens"), movieRow("Alien: Romulus"), movieRow("A Alien Story"), movieRow("Alien 3"),
        movieRow("Alien Covenant"), movieRow("Alien")},
       {"Alien", "A Alien Story", "Alien 3", "Alien Covenant", "Alien: Romulus", "Aliens"}},
      {"case and outer spaces do not count", Kind::vod, "  the office ",
       {seriesRow("Office Space"), seriesRow("The Office (UK)"), seriesRow("THE OFFICE")},
       {"THE OFFICE", "Office Space", "The Office (UK)"}},
      {"a channel named exactly, typed with a space after it", Kind::live, "Globo ",
       {channelRow("Globo Rio"), channelRow("BR: Globo"), channelRow("Globo News"), channelRow("GLOBO")},
       {"GLOBO", "Globo News", "Globo Rio", "BR: Globo"}},
      {"no exact name keeps the group's order", Kind::vod, "star",
       {movieRow("Star Wars"), movieRow("Star Trek")}, {"Star Trek", "Star Wars"}},
  };
  for (const Case& c : cases) {
    // The sorts work in place and the case table is const, so each case sorts its own copy.
    SearchRows members = c.members;
    if (c.kind == Kind::live) {
      // The live sort gets the query in lower case, but exactMatchesFirst below gets it as typed
      // and has to deal with case and outer spaces itself.
      sortLiveTvResults(members, c.query.toLower());
    } else {
      sortVodResults(members);
    }
    SearchRows rows{XChannelSearch::header("Group")};
    rows.append(members);
    exactMatchesFirst(rows, c.query);
    EXPECT_EQ(names(rows), QStringList{"#Group"} + c.expected) << c.name;
  }
  // An exact row moves inside its own group only, never above a header.
  SearchRows groups = {XChannelSearch::header("Movies"), movieRow("Bones Brigade"), XChannelSearch::header("Series"),
                       seriesRow("Bones and All"), seriesRow("Bones"), XChannelSearch::loadMore()};
  // "Bones Brigade" only starts with the query, so it stays put. "Bones" passes "Bones and All"
  // but not the Series header, and the load-more row remains last.
  exactMatchesFirst(groups, "bones");
  EXPECT_EQ(names(groups), (QStringList{"#Movies", "Bones Brigade", "#Series", "Bones", "Bones and All", "+"}));
}

TEST(SearchHistoryPreference, MalformedValuesReadAsEmptyAndStayUntilASave) {
  QTemporaryDir dir;
  auto prefs = Preferences::open(dir.filePath("prefs.json"));
  // One element that is not a string empties the whole list: ["a",3] reads as nothing, not as "a".
  struct Case { const char* stored; QStringList expected; } cases[] = {
      {"[\"a\",\"b\"]", {"a", "b"}}, {"{\"a\":1}", {}}, {"[1,2]", {}}, {"not json", {}}, {"[\"a\",3]", {}}};
  for (const auto& c : cases) {
    testing::awaitValue(prefs->setString(SearchHistory::kKey, c.stored));
    EXPECT_EQ(SearchHistory::load(prefs), c.expected) << c.stored;
    EXPECT_EQ(prefs->getString(SearchHistory::kKey).value_or(""), c.stored) << "reading never rewrites";
  }
  // The last case left a malformed value stored, so this history starts out empty. Adding "news "
  // again moves it to the end instead of repeating it, and its trailing space is kept. The newest
  // entry is therefore last, which is why paintHistoryRow reads from the end.
  QStringList history = SearchHistory::load(prefs);
  SearchHistory::add(history, "news ", prefs);
  SearchHistory::add(history, "film", prefs);
  SearchHistory::add(history, "news ", prefs);
  testing::awaitValue(prefs->flush());
  EXPECT_EQ(prefs->getString(SearchHistory::kKey).value_or(""), "[\"film\",\"news \"]");
}

// ---- Plex ----

SearchPlexServer server(const QString& id, const QString& uri) {
  SearchPlexConnection c;
  c.uri = uri;
  c.protocol = QUrl(uri).scheme();
  c.address = QUrl(uri).host();
  c.port = QUrl(uri).port();
  c.local = true;
  return {id + " name", id, {c}};
}

SearchPlexItem item(const QString& key, const QString& title, const QString& type = "movie",
                    const QString& section = "1") {
  SearchPlexItem i;
  i.ratingKey = key;
  i.title = title;
  i.type = type;
  i.librarySectionId = section;
  return i;
}

// A Plex source without a network: its futures are already finished or failed when returned. Both
// kinds of search serve the same page for a server, so only the searched list tells which was
// used. The limit is ignored, which leaves cutting long pages to searchPlex.
class ScriptedPlex : public PlexSearchSource {
 public:
  QList<SearchPlexEntry> linked;
  QList<SearchPlexServer> servers;
  QHash<QString, SearchPlexPage> pages;  // by server id
  QSet<QString> hubFails;
  QStringList searched;
  toolkit::Future<QList<SearchPlexEntry>> entries() override { return toolkit::Future<QList<SearchPlexEntry>>::ready(linked); }
  toolkit::Future<QList<SearchPlexServer>> fetchServers() override {
    return toolkit::Future<QList<SearchPlexServer>>::ready(servers);
  }
  std::optional<QString> savedConnectionUri(const QString&) override { return std::nullopt; }
  toolkit::Future<std::optional<QString>> token() override {
    return toolkit::Future<std::optional<QString>>::ready(QString("tok"));
  }
  toolkit::Future<SearchPlexPage> searchHubs(const SearchPlexServer& s, const QString&, int) override {
    searched << "hubs:" + s.clientIdentifier;
    if (hubFails.contains(s.clientIdentifier)) {
      return toolkit::Future<SearchPlexPage>::failed({toolkit::FutureError::Kind::Failed, "hub down"});
    }
    return toolkit::Future<SearchPlexPage>::ready(pages.value(s.clientIdentifier));
  }
  toolkit::Future<SearchPlexPage> search(const SearchPlexServer& s, const QString&, int) override {
    searched << "legacy:" + s.clientIdentifier;
    return toolkit::Future<SearchPlexPage>::ready(pages.value(s.clientIdentifier));
  }
};

TEST_F(SearchRulesTest, PlexRowsAreMergedPerServerAndOrdered) {
  ScriptedPlex plex;
  plex.linked = {{"A", "Alpha", {"1"}}, {"B", "Beta", {"1"}}, {"C", "Hidden", {}}};
  plex.servers = {server("A", "http://127.0.0.1:32400"), server("B", "http://127.0.0.2:32400"),
                  server("C", "http://127.0.0.3:32400")};
  // The same rating key on both servers: two items. A repeat on one server: one.
  plex.pages["A"] = {{item("7", "The Matrix Reloaded"), item("7", "The Matrix Reloaded"), item("8", "The Matrix"),
                      item("9", "Matrix Show", "episode"), item("10", "Other section", "movie", "2")}, 5, 5};
  plex.pages["B"] = {{item("7", "The Matrix")}, 1, 1};
  plex.hubFails = {"B"};
  const auto setup = testing::awaitValue(preparePlexSearch(plex));
  ASSERT_TRUE(setup.has_value());
  ASSERT_EQ(setup->servers.size(), 2) << "a server without enabled sections is never searched";
  SearchFilters filters;
  filters.plexAvailable = true;
  SearchRows rows;
  EXPECT_FALSE(testing::awaitValue(searchPlex(plex, *setup, filters, "matrix", &rows, 100, matcher)));
  // B appears twice because its hub search fails and the older search is tried in its place. C
  // does not appear, having been left out by preparePlexSearch.
  EXPECT_EQ(plex.searched, (QStringList{"hubs:A", "hubs:B", "legacy:B"}));
  sortPlexResults(rows);
  QStringList got;
  for (const auto& r : rows) got << r.plexItem->title + "@" + r.providerName.value_or("");
  // Rows go by title, and the two named "The Matrix" stay apart because they come from different
  // servers. The part after the @ is the linked entry's name, not the "A name" that server() makes
  // up.
  EXPECT_EQ(got, (QStringList{"Matrix Show@Alpha", "The Matrix@Alpha", "The Matrix@Beta", "The Matrix Reloaded@Alpha"}));

  filters.plex = false;
  EXPECT_TRUE(allowedSectionIdsForServer(*setup, filters, "A").isEmpty());
  rows.clear();
  // Cleared so that the check below sees only the calls of this second run: with Plex switched off
  // there must be no request at all.
  plex.searched.clear();
  EXPECT_FALSE(testing::awaitValue(searchPlex(plex, *setup, filters, "matrix", &rows, 100, matcher)));
  EXPECT_TRUE(plex.searched.isEmpty());

  // A hub page larger than the limit reports the limit.
  filters.plex = true;
  SearchPlexPage big;
  // Every item has its own key, a matching title and the enabled section, so neither merging nor
  // filtering can shrink the 150. Only the limit can bring the rows down to 100.
  for (int i = 0; i < 150; ++i) big.items << item(QString::number(1000 + i), "Matrix " + QString::number(i));
  big.totalSize = 150;
  big.size = 100;
  plex.pages["A"] = big;
  rows.clear();
  EXPECT_TRUE(testing::awaitValue(searchPlex(plex, *setup, filters, "matrix", &rows, 100, matcher)));
  EXPECT_EQ(rows.size(), 100);
}

TEST(PlexRowTexts, ImageAddressesCarryTheTokenOnlyToTheServer) {
  SearchPlexItem i = item("1", "T");
  i.server = server("S", "https://10.0.0.5:32400/");
  // The token is added only when host and port are both the server's: port 8443 on the same host
  // gets none. A token already in the address is kept and not doubled. Paths with or without a
  // leading slash join the server's address with exactly one. An absent thumb falls back to the
  // art, but one that is present and empty gives no picture.
  struct Case { std::optional<QString> thumb, art; std::optional<QString> expected; } cases[] = {
      {"/library/1/thumb", std::nullopt, "https://10.0.0.5:32400/library/1/thumb?X-Plex-Token=tok"},
      {"library/1/thumb", std::nullopt, "https://10.0.0.5:32400/library/1/thumb?X-Plex-Token=tok"},
      {"https://10.0.0.5:32400/photo?X-Plex-Token=old", std::nullopt, "https://10.0.0.5:32400/photo?X-Plex-Token=old"},
      {"https://10.0.0.5:32400/photo", std::nullopt, "https://10.0.0.5:32400/photo?X-Plex-Token=tok"},
      {"https://images.example.net/cover.jpg", std::nullopt, "https://images.example.net/cover.jpg"},
      {"https://10.0.0.5:8443/cover.jpg", std::nullopt, "https://10.0.0.5:8443/cover.jpg"},
      {std::nullopt, "/art/2", "https://10.0.0.5:32400/art/2?X-Plex-Token=tok"},
      {QString(), "/art/2", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The item is shared by all cases, so both fields are set each time, absent values included.
    i.thumb = c.thumb;
    i.art = c.art;
    EXPECT_EQ(buildPlexImageUrl(i, QString("tok")), c.expected) << c.thumb.value_or("-").toStdString();
  }
  SearchPlexItem episode = item("2", "E", "episode");
  // A year of 0 and an empty grandparent title are left out, so the parent title is the one shown.
  episode.year = 0;
  episode.grandparentTitle = QString();
  episode.parentTitle = QString("Season 1");
  EXPECT_EQ(buildPlexSubtitle(episode), QString::fromUtf8("Episode \u2022 Season 1"));
  SearchPlexItem film = item("3", "F");
  film.year = 1999;
  EXPECT_EQ(buildPlexSubtitle(film), QString::fromUtf8("1999 \u2022 Movie"));
  // A type without a wording of its own comes back unchanged.
  EXPECT_EQ(humanizePlexType("collection"), "collection");
  // These two values enclose the point from which an item counts as resumable: 10900 is still too
  // little, 11000 is enough.
  film.viewOffset = 10900;
  EXPECT_FALSE(film.hasResume());
  film.viewOffset = 11000;
  EXPECT_TRUE(film.hasResume());
}

TEST(PlexConnections, AutomaticChoiceOrder) {
  const auto conn = [](const char* uri, bool local, bool relay) {
    SearchPlexConnection c;
    c.uri = uri;
    c.protocol = QUrl(uri).scheme();
    c.local = local;
    c.relay = relay;
    return c;
  };
  // Listed from least to most wanted, so taking the first one would fail. A local connection wins,
  // then a direct remote one, then a relay, and the relay's https does not lift it over plain
  // http.
  SearchPlexServer s{"S", "S", {conn("https://relay:1", false, true), conn("http://remote:1", false, false),
                                conn("http://lan:1", true, false)}};
  EXPECT_EQ(choosePlexConnection(s, std::nullopt)->uri, "http://lan:1");
  EXPECT_EQ(choosePlexConnection(s, QString("http://remote:1"))->uri, "http://remote:1");
  // A saved address counts only while the server still lists it; otherwise the automatic order
  // applies.
  EXPECT_EQ(choosePlexConnection(s, QString("http://gone:1"))->uri, "http://lan:1");
  // Takes away the local connection, which leaves the relay and the remote one to choose between.
  s.connections.removeLast();
  EXPECT_EQ(choosePlexConnection(s, std::nullopt)->uri, "http://remote:1");
  s.connections.clear();
  EXPECT_FALSE(choosePlexConnection(s, std::nullopt));
}

}  // namespace
}  // namespace app

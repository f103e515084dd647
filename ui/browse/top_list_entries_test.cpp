// The top list's entries and their one numbering.
#include "browse/top_list_entries.h"

#include <gtest/gtest.h>

namespace app::browse {
namespace {

using catalog::ProviderSyncPhase;

// Builds the inputs with both hooks set. The one phase is reported for whichever provider is asked
// about, so a case can't mix phases.
TopListInputs inputs(std::vector<BrowseProvider> providers, std::map<QString, SubItemCounts> counts,
                     ProviderSyncPhase phase = ProviderSyncPhase::unknown, std::vector<PlexRegistryEntry> plex = {}) {
  TopListInputs in;
  in.providers = std::move(providers);
  // The map is captured by value because the hook outlives this call. A provider missing from it
  // counts as all zeros.
  in.counts = [counts](const QString& p) { return counts.count(p) ? counts.at(p) : SubItemCounts{}; };
  in.syncPhase = [phase](const QString&) { return phase; };
  in.plex = std::move(plex);
  return in;
}

// Joins label and number, as in "Search#1", so a single list comparison checks the texts, the
// order and the numbering together.
QStringList labels(const std::vector<TopListItemData>& entries) {
  QStringList out;
  for (const auto& e : entries) out << QString("%1#%2").arg(e.label).arg(e.actionIndex);
  return out;
}

TEST(TopListEntries, ProvidersPlexAndFixedActionsNumberedInListOrder) {
  struct Case {
    const char* what;
    TopListInputs in;
    QStringList expected;
  };
  // The cases cover both sides of each condition. "Off" has totals of 9 but is disabled, so it
  // yields not even a header, while "Bare" has no totals and keeps its header without buttons. The
  // phases checkingAccount and ended both take the default branch of the empty mark, so their
  // lists are equal.
  const std::vector<Case> cases = {
      {"one M3U provider",
       inputs({{"Tuner", true, true, false}}, {{"Tuner", {1234, 0, 0}}}),
       {"Tuner#-1", "   TV (1,234)#0", "Search#1", "Watch History#2", "Downloads#3", "Settings#4"}},
      {"Xtream with zero totals while its sync runs",
       inputs({{"Panel", true, false, true}}, {{"Panel", {5, 0, 0}}}, ProviderSyncPhase::running),
       {"Panel#-1", "   TV (5)#0", QString::fromUtf8("   Movies (loading\u2026)#1"),
        QString::fromUtf8("   TV Series (loading\u2026)#2"), "Search#3", "Watch History#4", "Downloads#5",
        "Settings#6"}},
      {"Xtream with zero totals after its sync failed: failed, never loading",
       inputs({{"Panel", true, false, true}}, {{"Panel", {0, 0, 0}}}, ProviderSyncPhase::failed),
       {"Panel#-1", "   Movies (sync failed)#0", "   TV Series (sync failed)#1", "Search#2", "Watch History#3",
        "Downloads#4", "Settings#5"}},
      {"Xtream while its account is being checked: not loading yet",
       inputs({{"Panel", true, false, true}}, {{"Panel", {0, 0, 0}}}, ProviderSyncPhase::checkingAccount),
       {"Panel#-1", "   Movies#0", "   TV Series#1", "Search#2", "Watch History#3", "Downloads#4", "Settings#5"}},
      {"Xtream zero totals with no sync under way: entries stay, without totals",
       inputs({{"Panel", true, false, true}}, {{"Panel", {0, 0, 0}}}, ProviderSyncPhase::ended),
       {"Panel#-1", "   Movies#0", "   TV Series#1", "Search#2", "Watch History#3", "Downloads#4", "Settings#5"}},
      {"disabled provider and an empty non-Xtream provider",
       inputs({{"Off", false, false, true}, {"Bare", true, true, false}}, {{"Off", {9, 9, 9}}}),
       {"Bare#-1", "Search#0", "Watch History#1", "Downloads#2", "Settings#3"}},
      {"Plex server: sections in order, a server without sections left out",
       inputs({}, {}, ProviderSyncPhase::unknown,
              {{"s1", "Home", {{"1", "Films|MOVIE"}, {"__plex_live_tv__", "Live"}}}, {"s2", "Empty", {}}}),
       {"Home#-1", "   Films#0", "   Live#1", "Search#2", "Watch History#3", "Downloads#4", "Settings#5"}},
  };
  for (const Case& c : cases) {
    // The case's description is printed on a mismatch, and the remaining cases still run.
    EXPECT_EQ(labels(buildTopListEntries(c.in)), c.expected) << c.what;
  }
}

// The expected numbers follow from the inputs: A has only TV (0); B has TV (1), Movies (2) and,
// being Xtream, an empty TV Series (3); the three Plex sections take 4 to 6, and Search is 7.
TEST(TopListEntries, ActionIdsIconsAndLookups) {
  const auto entries = buildTopListEntries(inputs(
      {{"A", true, true, false}, {"B", true, false, true}}, {{"A", {3, 0, 0}}, {"B", {2, 4, 0}}}, ProviderSyncPhase::unknown,
      {{"srv", "Home", {{"7", "Films|MOVIE"}, {"8", "Pics|photo"}, {"9", "Other"}}}}));
  EXPECT_EQ(actionIndexOf(entries, "B", "vods"), 2);
  EXPECT_EQ(actionIndexOf(entries, "B", "series"), 3);
  // A has no movies and is not Xtream, so there is no button to find.
  EXPECT_EQ(actionIndexOf(entries, "A", "vods"), std::nullopt);
  const TopListItemData* films = entryForAction(entries, 4);
  // Has to stop the test on failure, since the next lines dereference the pointer.
  ASSERT_NE(films, nullptr);
  EXPECT_EQ(films->actionId, "plex_section:srv:7");
  EXPECT_EQ(films->icon, "movie");
  EXPECT_EQ(entryForAction(entries, 5)->icon, "photo_library");
  // "Other" carries no type after a bar, so it falls back to the general video icon.
  EXPECT_EQ(entryForAction(entries, 6)->icon, "video_collection");
  EXPECT_EQ(entryForAction(entries, 6)->label, "   Other");
  EXPECT_EQ(entryForAction(entries, 7)->actionId, "search");
  EXPECT_EQ(groupedCount(1234567), "1,234,567");
}

}  // namespace
}  // namespace app::browse

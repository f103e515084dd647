// The background catalogue loading: when the catalogue client starts or
// restarts, and what each catalogue phase sets off.
#include <gtest/gtest.h>

#include "ui_support/startup_harness.h"

namespace app {
namespace {

using testing::StartupHarness;

// Drives the whole start-up through StartupHarness, whose fake catalogue counts client starts,
// reads and notifications and whose clock moves only when a test advances it. The tests change the
// provider list, call the loading or fire the captured listeners by hand, and then compare the
// counters. Together they cover restarts by value, the follow-only client without providers, and
// the effects of single phases. The helper builds a record with the short "e" flag.
QJsonObject provider(const QString& url, bool enabled) { return {{"url", url}, {"e", enabled}}; }

// Each step changes the provider list, calls startBackgroundLoading() again and checks whether the
// start count moved: 1, 1, 2, 3.
TEST(BackgroundLoading, StartsOnceRestartsOnlyWhenTheEnabledSetChanges) {
  StartupHarness h;
  h.catalog.present = true;
  // "C" is disabled and "Gone" has no record; both must stay out of the started set, while the
  // null record must still be logged and not stop the listing.
  h.catalog.providers = {{"A", provider("http://a", true)}, {"B", provider("http://b", true)},
                         {"C", provider("http://c", false)}, {"Gone", std::nullopt}};
  h.start();
  h.advance(100);
  ASSERT_EQ(h.catalog.clientStarts, 1) << "providers after the catalogue's init start the client";
  EXPECT_EQ(h.catalog.startedWith[0].keys(), (QStringList{"A", "B"})) << "only enabled providers";
  EXPECT_EQ(h.catalog.phaseSubscriptions, 1);
  EXPECT_TRUE(h.linesContain("DEBUG: Provider 'Gone' pd=NULL"));
  EXPECT_TRUE(h.linesContain("Proactive catalog preload complete. Categories: 3"));

  AppStartup& startup = *h.main().startup();
  // The order is swapped and "Gone" is dropped, but the enabled set is still A and B with equal
  // records.
  h.catalog.providers = {{"B", provider("http://b", true)}, {"A", provider("http://a", true)},
                         {"C", provider("http://c", false)}};
  startup.startBackgroundLoading();
  h.pump();
  EXPECT_EQ(h.catalog.clientStarts, 1) << "another order is the same set";
  EXPECT_TRUE(h.linesContain("Catalog providers unchanged and client already initialized"));

  // B stays in the list and only its flag changes, which shrinks the enabled set from {A, B} to
  // {A}.
  h.catalog.providers = {{"A", provider("http://a", true)}, {"B", provider("http://b", false)}};
  startup.startBackgroundLoading();
  h.pump();
  ASSERT_EQ(h.catalog.clientStarts, 2) << "disabling one restarts the client";
  EXPECT_EQ(h.catalog.startedWith[1].keys(), QStringList{"A"});
  EXPECT_EQ(h.catalog.phaseSubscriptions, 1) << "one phase subscription per window";

  // The name A is the same and only its address differs, so a comparison by key alone would miss
  // this change.
  h.catalog.providers = {{"A", provider("http://a2", true)}};
  startup.startBackgroundLoading();
  h.pump();
  EXPECT_EQ(h.catalog.clientStarts, 3) << "an edited record is a change by value";
}

// With no provider the client only follows the core (one added from the
// phone must reach the first-run screen); the first provider starts the
// loading on that client, a turn after the change that brought it.
TEST(BackgroundLoading, NoProvidersTheClientOnlyFollowsTheCoreUntilTheyAppear) {
  StartupHarness h;
  h.catalog.present = true;
  h.passcode = "secret";
  h.start();
  h.advance(100);
  ASSERT_EQ(h.catalog.clientStarts, 1) << "no client to hear the core's changes";
  EXPECT_TRUE(h.catalog.startedWith[0].isEmpty());
  // The follow-only start bypasses restartCatalogClient(), where the phases are subscribed.
  EXPECT_EQ(h.catalog.phaseSubscriptions, 0) << "no loading for no provider";
  // Without providers startBackgroundLoading() has not run, so its own call to this method has not
  // happened; the home shell's call has to set the timer.
  h.main().startup()->ensureWebServerAutoStartScheduled();  // the home shell's call
  // Just past the 3000 ms auto-start delay.
  h.advance(3100);
  EXPECT_EQ(h.proxyStarts, 1) << "the web console still starts with a passcode";

  ASSERT_TRUE(h.catalog.serviceListener);
  h.catalog.providers = {{"Late", provider("http://late", true)}};
  h.catalog.serviceListener();
  h.pump();
  // The listener defers the start through a zero delay on the clock, so pumping without moving the
  // clock must leave the count at 1.
  EXPECT_EQ(h.catalog.clientStarts, 1) << "started in the same turn as the change";
  h.advance(1);
  ASSERT_EQ(h.catalog.clientStarts, 2);
  EXPECT_EQ(h.catalog.startedWith[1].keys(), QStringList{"Late"});
  EXPECT_EQ(h.catalog.phaseSubscriptions, 1);
  EXPECT_TRUE(h.linesContain("Providers became available; starting background loading (deferred)"));
  // The client now runs for its providers, so startable() is false and the same change signal must
  // start nothing.
  h.catalog.serviceListener();  // started for its providers now
  h.advance(1);
  EXPECT_EQ(h.catalog.clientStarts, 2);
}

// Fires each phase at the captured listener and checks how far each counter moved, including those
// that must stay still.
TEST(BackgroundLoading, PhaseTable) {
  StartupHarness h;
  h.catalog.present = true;
  h.catalog.providers = {{"A", provider("http://a", true)}};
  h.start();
  h.advance(100);
  ASSERT_TRUE(h.catalog.phaseListener);
  struct Row {
    const char* phase;
    // Expected increases, not totals. In the fullReady row tv is 0 because that phase reads the
    // full catalogue summaries instead of the TV ones, then the coverage.
    int tv, coverage, categories, channels, epg, vodCategories, vod;
  } rows[] = {
      {"categoriesReady", 1, 0, 1, 0, 0, 0, 0},      {"epgReady", 1, 0, 1, 0, 0, 0, 0},
      {"coreReady", 1, 0, 1, 1, 0, 0, 0},            {"channelsReady", 1, 0, 1, 1, 0, 0, 0},
      {"vodSeriesCategoriesReady", 0, 0, 1, 0, 0, 1, 0}, {"vodSeriesReady", 0, 0, 1, 0, 0, 0, 1},
      {"fullReady", 0, 1, 1, 1, 1, 0, 0},            {"somethingNew", 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    // A copy of all counters taken before each phase, so that earlier rows and the start-up itself
    // do not count towards this row.
    const StartupHarness::Catalog before = h.catalog;
    h.catalog.phaseListener(QString::fromLatin1(row.phase));
    h.pump();
    const StartupHarness::Catalog& after = h.catalog;
    EXPECT_EQ(after.tvPreloads - before.tvPreloads, row.tv) << row.phase;
    EXPECT_EQ(after.coveragePreloads - before.coveragePreloads, row.coverage) << row.phase;
    EXPECT_EQ(after.categoryUpdates - before.categoryUpdates, row.categories) << row.phase;
    EXPECT_EQ(after.channelUpdates - before.channelUpdates, row.channels) << row.phase;
    EXPECT_EQ(after.epgUpdates - before.epgUpdates, row.epg) << row.phase;
    EXPECT_EQ(after.vodCategoriesReady - before.vodCategoriesReady, row.vodCategories) << row.phase;
    EXPECT_EQ(after.vodReady - before.vodReady, row.vod) << row.phase;
  }
  // An unknown phase leaves its line in the log even though no counter moved.
  EXPECT_TRUE(h.linesContain("[PHASE LISTENER] Received catalog phase 'somethingNew'"));
}

}  // namespace
}  // namespace app

/*
 * Drives the model with a fake clock and a real catalogue object whose worker check and coverage
 * call are hooks. A test either hands coverage or progress to the model directly or sends events
 * through the catalogue, then compares the finished line or counts rebuilds and coverage reads.
 * The streams reach the model only after start(), and settle() has to deliver an event before the
 * clock moves if its timer is to start at that moment.
 */
#include "drawer/provider_status.h"

#include <gtest/gtest.h>

#include "clock/clock.h"
#include "support/event_loop_wait.h"

namespace app {
namespace {

using catalog::LoadProgress;

class ProviderStatusTest : public ::testing::Test {
 protected:
  // The model is built but not started, so tests of the text alone make no coverage read. The
  // lambdas look up clientRuns, drawerOpen and the answer at each call, so a test can change them
  // midway.
  void SetUp() override {
    catalog::CatalogBootstrap::Hooks hooks;
    hooks.workerReady = [] { return true; };
    hooks.nativeCoverage = [this] {
      ++coverageReads;
      return toolkit::Future<QJsonObject>::ready(coverageAnswer);
    };
    bootstrap = std::make_unique<catalog::CatalogBootstrap>(hooks);
    ProviderStatusSources sources;
    sources.bootstrap = [this] { return bootstrap.get(); };
    sources.hasClient = [this] { return clientRuns; };
    sources.drawerOpen = [this] { return drawerOpen; };
    sources.hasProvider = [](const QString& name) { return name == "Panel" || name == "My TV"; };
    model = std::make_unique<ProviderStatusModel>(clock, sources, [this] { ++rebuilds; });
  }
  // Several rounds, so that an event whose handler posts another is followed through.
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  void advance(int ms) {
    clock.advance(toolkit::Millis(ms));
    settle();
  }
  void cover(qint64 total, qint64 withId, qint64 withData) {
    model->_updateEpgCoverage(QJsonObject{{"providerCoverage", QJsonObject{{"Panel", QJsonObject{
        {"totalChannels", total}, {"channelsWithEpgId", withId}, {"channelsWithEpgData", withData}}}}}});
  }

  // Declared before the model, so it is destroyed after it; the model holds a reference to the
  // clock.
  toolkit::FakeClock clock;
  std::unique_ptr<catalog::CatalogBootstrap> bootstrap;
  std::unique_ptr<ProviderStatusModel> model;
  QJsonObject coverageAnswer;
  bool clientRuns = true;
  bool drawerOpen = true;
  int rebuilds = 0;
  int coverageReads = 0;
};

const QString E = QString::fromUtf8("\u2026");
const QString B = QString::fromUtf8("  \u2022  ");

TEST_F(ProviderStatusTest, StatusLines) {
  EXPECT_EQ(model->_buildProviderStatus("Panel"), "Preparing" + E + " (waiting to load)");
  struct Case {
    qint64 withId, withData;
    QString line;
  };
  const Case cases[] = {{1530, 1530, "EPG: all channels"},
                        {1530, 1400, "EPG: 92% of channels"},
                        {1530, 1204, "EPG: 1,204 / 1,530 channels"},
                        {0, 0, "EPG: none"}};
  for (const Case& c : cases) {
    cover(1530, c.withId, c.withData);
    EXPECT_EQ(model->_buildProviderStatus("Panel"), c.line);
  }
}

TEST_F(ProviderStatusTest, ProgressSuffixes) {
  catalog::CategorySummaryDto cached;
  cached.providerName = "Panel";
  cached.channelCount = 10;
  // Ten cached channels get the line past "Preparing" without any coverage answer, which is why
  // the guide part stays at the ellipsis.
  bootstrap->globalCachedCategories = {cached};
  struct Case {
    LoadProgress progress;
    QString line;
  };
  const Case cases[] = {
      {{"vod", "Panel", 10, 4, "", 0.4}, "EPG: " + E + B + "Movies 40%"},
      {{"epg", "Panel", 0, 0, "Reading guide", 0.5}, "EPG: " + E + B + "Reading guide"},
      // While the sync runs, a phase that ended shows its result, and every phase its progress.
      {{"vod", "Panel", 0, 0, "Movies: 40", 1.0}, "EPG: " + E + B + "Movies: 40"},
      {{"channels", "Panel", 0, 0, "", 0.3}, "EPG: " + E + B + "Live channels 30%"},
      {{"epg", "Panel", 0, 0, "Downloading EPG... 12.3 MB of 44.0 MB", 0.28},
       "EPG: " + E + B + "Downloading EPG... 12.3 MB of 44.0 MB"},
      {{"complete", "Panel", 0, 0, "Sync complete", 1.0}, "EPG: " + E},
      {{"series", "all", 0, 0, "", 0.125}, "EPG: " + E + B + "Series 13%"},  // global progress, halves up
      // A failed sync stays in the provider's row with the core's reason.
      {{"failed", "Panel", 0, 0, "The playlist is not an M3U playlist", 0.0},
       "EPG: " + E + B + "The playlist is not an M3U playlist"},
  };
  for (const Case& c : cases) {
    // A new model for each case, since a provider's earlier record would hide the global "all"
    // case. It has no hasClient source, so "complete" starts no coverage read and the guide part
    // keeps waiting instead of turning to "EPG: none".
    model = std::make_unique<ProviderStatusModel>(clock, ProviderStatusSources{[this] { return bootstrap.get(); }},
                                                  [] {});
    model->onProgress(c.progress);
    EXPECT_EQ(model->_buildProviderStatus("Panel"), c.line) << c.progress.stage.toStdString();
  }
  // With no channels left the progress takes over the line in its long form.
  bootstrap->globalCachedCategories.clear();
  model->onProgress({"vod_categories", "Panel", 0, 0, "", 0.5});
  EXPECT_EQ(model->_buildProviderStatus("Panel"), "Loading movie categories" + E + " 50%");
}

TEST_F(ProviderStatusTest, ADrawerOpenedAfterTheSyncShowsItsResultNeverLoading) {
  // The core's records reach the catalogue before the drawer opens.
  auto heard = [this](const char* provider, const char* stage, const char* message, double progress) {
    bootstrap->handleCatalogEvent(QJsonObject{
        {"type", "sync_progress"},
        {"data", QJsonObject{{"provider", provider}, {"stage", stage}, {"message", message}, {"progress", progress}}}});
  };
  // start() has not run, so this text comes from the catalogue's record and not from onProgress().
  heard("Panel", "Failed", "Wrong user name or password for Panel", 0.0);
  EXPECT_EQ(model->_buildProviderStatus("Panel"), "Wrong user name or password for Panel");

  // A provider with channels whose guide the coverage does not list: after
  // its sync, "EPG: none", not a waiting "EPG: …"; the end of a sync reads
  // the coverage again.
  catalog::CategorySummaryDto cached;
  cached.providerName = "My TV";
  cached.channelCount = 10;
  bootstrap->globalCachedCategories = {cached};
  // Lists Panel alone, without the "providerCoverage" wrapper, so "My TV" is missing from the
  // answer and takes its ten channels from the summaries.
  coverageAnswer = QJsonObject{{"Panel", QJsonObject{{"totalChannels", 0}}}};
  model->start();
  settle();
  heard("My TV", "Channels", "Fetching live channels... 0.2 MB", 0.1);
  settle();
  EXPECT_EQ(model->_buildProviderStatus("My TV"), "EPG: " + E + B + "Fetching live channels... 0.2 MB");
  const int reads = coverageReads;
  heard("My TV", "Complete", "Sync complete", 1.0);
  settle();
  EXPECT_EQ(coverageReads, reads + 1);
  EXPECT_EQ(model->_buildProviderStatus("My TV"), "EPG: none");
}

TEST_F(ProviderStatusTest, FiftyProgressEventsCauseOneRebuild) {
  model->start();
  settle();
  // Drops the rebuild made by the opening coverage answer.
  rebuilds = 0;
  for (int i = 0; i < 50; ++i) {
    bootstrap->notifyLoadProgress({"channels", "Panel", 50, i, "", i / 50.0});
    // Runs for i = 0, 10, 20, 30 and 40, 100 ms in all, so the 250 ms timer has not fired when the
    // loop ends.
    if (i % 10 == 0) advance(20);
  }
  settle();
  EXPECT_EQ(rebuilds, 0);
  advance(250);
  EXPECT_EQ(rebuilds, 1);
  advance(1000);
  EXPECT_EQ(rebuilds, 1);
}

TEST_F(ProviderStatusTest, TenGuideUpdatesCauseOneCoverageRead) {
  coverageAnswer = QJsonObject{{"Panel", QJsonObject{{"totalChannels", 5}, {"channelsWithEpgId", 5},
                                                     {"channelsWithEpgData", 5}}}};
  model->start();
  settle();
  const int initial = coverageReads;
  EXPECT_EQ(initial, 1);  // the opening's refresh
  EXPECT_EQ(model->_buildProviderStatus("Panel"), "EPG: all channels");
  for (int i = 0; i < 10; ++i) {
    bootstrap->notifyEpgUpdate();
    settle();  // delivered before the clock moves on
    // The last update comes at 9 s and the loop ends at 10 s, so 2 s more complete its 3 s wait.
    // Each earlier wait was cut off after 1 s.
    advance(1000);
  }
  EXPECT_EQ(coverageReads, initial);
  advance(2000);
  EXPECT_EQ(coverageReads, initial + 1);
  drawerOpen = false;  // a closed drawer reads nothing
  bootstrap->notifyEpgUpdate();
  settle();
  // Longer than the 3 s wait, so a timer started for the closed drawer would have fired.
  advance(4000);
  EXPECT_EQ(coverageReads, initial + 1);
}

TEST_F(ProviderStatusTest, RecognisingProviderLabels) {
  // "Panel extra" is taken for a provider through its first word, yet the name stays the whole
  // first line.
  const std::tuple<QString, bool, QString> cases[] = {
      {"Panel", true, "Panel"},
      {"Panel\n   Channels:12", true, "Panel"},
      {"  My TV  \n   Movies:3", true, "My TV"},
      {"Panel extra\n   Series:2", true, "Panel extra"},
      {"Web Provision", false, "Web Provision"},
      {"Something: else", false, "Something"},
  };
  for (const auto& [label, isProvider, name] : cases) {
    EXPECT_EQ(model->_isProviderItem(label), isProvider) << label.toStdString();
    EXPECT_EQ(model->_extractProviderName(label), name) << label.toStdString();
  }
}

}  // namespace
}  // namespace app

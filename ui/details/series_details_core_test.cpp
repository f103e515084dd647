// The series page and the next-episode offer over the core's own
// management API: the window's local server syncs an Xtream panel stub on
// loopback, "/series/details" asks the panel's get_series_info, the page
// orders seasons 1, 2, 10, an episode plays by keys, and the worker's
// getNextEpisode picks the episode the dialog offers.
#include <gtest/gtest.h>

#include "details/next_episode_dialog.h"
#include "details/series_details.h"
#include "details/series_helper.h"
#include "services/local_vod_proxy_manager.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "support/fake_catalog_server.h"
#include "ui_support/details/details_harness.h"

namespace app::details {
namespace {

// Builds a panel answer by hand and follows it through the catalogue client, the page and the
// next-episode dialog. SetUp gives the fake server its catalogue and canned details before the
// client starts, then waits until series 1 answers with episodes. The test opens the page,
// launches an episode by keys and hands that launch's stream to beginPlayback, so the dialog works
// from what the page produced. Episode ids carry season and number, which lets the link check tell
// which episode was launched.
std::string seriesInfoJson() {
  std::string episodes = "{";
  // Sent as 10, 2, 1 so that neither the panel's order nor text order (1, 10, 2) equals the 1, 2,
  // 10 the test expects.
  const int seasons[] = {10, 2, 1};
  bool firstSeason = true;
  for (int season : seasons) {
    if (!firstSeason) episodes += ",";
    firstSeason = false;
    episodes += "\"" + std::to_string(season) + "\":[";
    for (int e = 1; e <= 3; ++e) {
      if (e > 1) episodes += ",";
      // Ids stay distinct across the seasons: season 2, episode 2 gives 202; season 10, episode 1
      // gives 1001.
      const std::string id = std::to_string(season * 100 + e);
      episodes += R"({"id":")" + id + R"(","episode_num":)" + std::to_string(e) + R"(,"season":)" +
                  std::to_string(season) + R"(,"title":"Part )" + std::to_string(e) +
                  R"(","container_extension":"mkv","info":{"plot":"p"}})";
    }
    episodes += "]";
  }
  episodes += "}";
  return R"({"seasons":[],"info":{"name":"Item series 1","plot":"Plot"},"episodes":)" + episodes + "}";
}

class SeriesDetailsCoreTest : public testing::DetailsHarness {
 protected:
  void SetUp() override {
    DetailsHarness::SetUp();
    testing_support::FakeCatalogue catalogue;
    catalogue.series = 3;
    catalogue.categories = 1;
    server.set_catalogue(catalogue);
    const std::string info = seriesInfoJson();
    // The handler keeps its own copy of the JSON, since it is called after this function's local
    // string is gone.
    server.set_content([info](const testing_support::RecordedRequest&,
                              const std::string& key) -> std::optional<testing_support::CannedResponse> {
      if (key == "get_series_info") return testing_support::reply(200, info, "application/json");
      return std::nullopt;
    });
    panel.url = QString::fromStdString(server.base_url());
    catalog::ProviderDetails details = panel;
    core = testing::valueOf(catalog::CatalogClient::startForProviders(ctx(), {{"Panel", details}}), 60000);
    ASSERT_NE(core, nullptr);
    DetailsServices::of(ctx()).catalogClient = [this] { return core; };
    // The sync has landed when the series answers.
    ASSERT_TRUE(toolkit::testing::run_until(
        [&] {
          // Each try asks for the details anew; no value, or a value without episodes, keeps the
          // wait going for up to 120,000 ms.
          const auto answer = testing::valueOf(core->fetchSeriesDetails("1"));
          return answer.value() && !answer.value()->episodes.isEmpty();
        },
        120000));
  }
  void TearDown() override {
    // Waits for the disposal before the harness is torn down, since the manager is looked up
    // through ctx().
    testing::valueOf(LocalVodProxyManager::instance(ctx()).dispose());
    DetailsHarness::TearDown();
  }

  testing_support::FakeCatalogServer server{"user", "pass"};
  catalog::CatalogClient* core = nullptr;
};

TEST_F(SeriesDetailsCoreTest, TheCoresAnswerOrdersSeasonsPlaysByKeysAndTheWorkerPicksTheNextEpisode) {
  catalog::XSeriesInfo info;
  info.name = "Item series 1";
  info.seriesId = "1";
  auto* page = new SeriesDetails(ctx(), info, "Panel");
  ctx().navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, SeriesDetails::kRouteName});
  ASSERT_TRUE(until([&] { return !page->isLoading(); }));
  ASSERT_FALSE(page->errorMessage().has_value()) << page->errorMessage()->toStdString();
  QStringList keys;
  for (const auto& s : page->seasons()) keys << s.key;
  EXPECT_EQ(keys, (QStringList{"1", "2", "10"}));
  // Header 0 gets its focus 300 ms after the load; the key walk below counts its steps from there.
  advance(320);
  tap(Qt::Key_Down);    // header 1
  tap(Qt::Key_Return);  // expand season 2
  tap(Qt::Key_Down);
  tap(Qt::Key_Down);
  tap(Qt::Key_Return);  // season 2, episode 2
  ASSERT_TRUE(until([&] { return !launches.empty(); }));
  const QString base = panel.url.endsWith('/') ? panel.url.chopped(1) : panel.url;
  // Season 2 is the one expanded season, so its episodes are rows 0 to 2 and the second Down after
  // expanding lands on row 1: id 202, with the container extension as suffix.
  EXPECT_EQ(launches[0].stream.link.toStdString(), (base + "/series/user/pass/202.mkv").toStdString());
  EXPECT_EQ(launches[0].stream.seriesId, "1");
  EXPECT_EQ(globals(ctx()).playbackService().seriesSeasonNum, 2);
  EXPECT_EQ(globals(ctx()).playbackService().seriesEpisodeNum, 2);

  // The video plays now: the offer at its end names episode 3 of season 2.
  while (ctx().navigator().canPop()) ctx().navigator().pop();
  settle();
  // Episode 2 of season 2 is passed as the one playing, so the offer expected below is episode 3.
  beginPlayback(globals(ctx()), PlaybackLaunch::ofStream("Panel", launches[0].stream, 2, 2));
  globals(ctx()).setCurrentProviderName("Panel");
  SeriesHelper::of(ctx()).showNextEpisodeDialogIfSeries(false);
  ASSERT_TRUE(until([&] {
    toolkit::Route* top = ctx().navigator().current();
    return top && top->name() == NextEpisodeDialog::kRouteName;
  }));
  auto* dialog = qobject_cast<NextEpisodeDialog*>(ctx().navigator().current()->content());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->content().seasonText, "2");
  EXPECT_EQ(dialog->content().episodeNum, 3);
  EXPECT_EQ(dialog->content().seriesName, "Item series 1");
}

}  // namespace
}  // namespace app::details

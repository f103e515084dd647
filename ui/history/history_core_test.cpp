// The history and guide-coverage pages over the real core: the window's
// worker and stores in a private folder, the core's local server on a
// loopback port, an Xtream panel stub on loopback with four live channels
// (one with a two-day catch-up archive and programmes back over three days,
// one with a programme now, one with a guide id but no programmes, one
// without a guide id), movies and series. Keys go through the window's
// FocusManager on a fake clock.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "catalog/catalog_client.h"
#include "debug/epg_coverage_model.h"
#include "details/details_pages.h"
#include "dialogs/live_tv_history_dialog.h"
#include "focus/focus_manager.h"
#include "focus/focus_node.h"
#include "history/watch_history_dialog.h"
#include "history/watch_options_menu.h"
#include "navigator/navigator.h"
#include "overlay/message_bar.h"
#include "rest/rest_client.h"
#include "services/local_vod_proxy_manager.h"
#include "stores/watch_history_manager.h"
#include "stores/watch_history_service.h"
#include "support/event_loop_wait.h"
#include "support/fake_catalog_server.h"
#include "support/ui_test_window.h"
#include "ui_support/core_window_stores.h"
#include "utils/error_handler.h"

namespace app {
namespace {

std::string xmltvTime(qint64 seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString("yyyyMMddHHmmss").toStdString() + " +0000";
}

const std::string kLive =
    R"([{"name":"Archive One","stream_id":1,"category_id":"1","epg_channel_id":"arch1","tv_archive":1,"tv_archive_duration":2},)"
    R"({"name":"Now Two","stream_id":2,"category_id":"1","epg_channel_id":"now2"},)"
    R"({"name":"Silent Three","stream_id":3,"category_id":"1","epg_channel_id":"silent3"},)"
    R"({"name":"Bare Four","stream_id":4,"category_id":"1"}])";

// Hour-long programmes on the archive channel from 72 h ago to 2 h ahead,
// and one on the second channel around now.
std::string guide(qint64 now) {
  const qint64 hour = now / 3600 * 3600;
  std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><tv>)"
                    R"(<channel id="arch1"><display-name>Archive One</display-name></channel>)"
                    R"(<channel id="now2"><display-name>Now Two</display-name></channel>)";
  for (qint64 start = hour - 72 * 3600; start < hour + 2 * 3600; start += 3600) {
    out += R"(<programme start=")" + xmltvTime(start) + R"(" stop=")" + xmltvTime(start + 3600) +
           R"(" channel="arch1"><title>Hour )" + std::to_string((start - hour) / 3600) + "</title></programme>";
  }
  out += R"(<programme start=")" + xmltvTime(hour) + R"(" stop=")" + xmltvTime(hour + 3600) +
         R"(" channel="now2"><title>Evening News</title></programme>)";
  return out + "</tv>";
}

class HistoryCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testing::useTemporaryHome(dir));
    ErrorHandler::setToastPresenter([](const QString&) {});
    testing_support::FakeCatalogue catalogue;
    catalogue.live = 4;
    catalogue.vod = 12;
    catalogue.series = 5;
    catalogue.categories = 2;
    panel.set_catalogue(catalogue);
    const std::string guideText = guide(QDateTime::currentSecsSinceEpoch());
    panel.set_content([guideText](const testing_support::RecordedRequest&,
                                  const std::string& key) -> std::optional<testing_support::CannedResponse> {
      if (key == "get_live_streams") return testing_support::reply(200, kLive, "application/json");
      if (key == "/xmltv.php") return testing_support::reply(200, guideText, "application/xml");
      return std::nullopt;
    });
    ASSERT_TRUE(window.isActive());
    auto* root = new QWidget;
    new toolkit::FocusScope(root, "TestRoot");
    navigator().push(root, toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});
    ASSERT_NO_FATAL_FAILURE(testing::openWindowStores(ctx(), dir));
    // The window's history ports, as its start fills them; a dialog's own fakes go first.
    ctx().service<WatchHistoryPorts>().ensureDefaults(ctx());
    ctx().service<LiveTvHistoryPorts>().ensureDefaults(ctx());
    details.name = "Panel";
    details.url = QString::fromStdString(panel.base_url());
    details.username = "user";
    details.password = "pass";
    client = valueOf(catalog::CatalogClient::startForProviders(ctx(), {{"Panel", details}}));
    ASSERT_NE(client, nullptr);
    // Synced when the movies are searchable and the archive channel has its guide.
    ASSERT_TRUE(pump([&] {
      const auto vod = valueOf(client->searchVod("Item vod 1"));
      if (vod.value().isEmpty()) return false;
      const QDateTime now = QDateTime::currentDateTime();
      // The guide is written as it streams in: wait for the whole past it keeps.
      const auto batch = valueOf(client->fetchEpgBatch({"arch1", "now2"}, now.addSecs(-12 * 3600), now));
      return batch.hasValue() && batch.value().value("arch1").size() >= 12 && !batch.value().value("now2").isEmpty();
    }, 120000));
    manager = ctx().service<WatchHistoryService>().manager();
    ASSERT_NE(manager, nullptr);
    valueOf(manager->initialize());
  }
  void TearDown() override {
    while (navigator().canPop()) navigator().pop();
    settle();
    valueOf(LocalVodProxyManager::instance(ctx()).dispose());
    ErrorHandler::setToastPresenter(nullptr);
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }

  toolkit::WindowContext& ctx() { return window.context(); }
  toolkit::Navigator& navigator() { return ctx().navigator(); }
  void settle() {
    for (int i = 0; i < 6; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Waits with the fake clock moving, so the client's batching timers fire.
  bool pump(const std::function<bool()>& condition, int ms = 30000) {
    return toolkit::testing::run_until(
        [&] {
          window.clock().advance(toolkit::Millis(50));
          return condition();
        },
        ms);
  }
  template <typename T>
  T valueOf(const toolkit::Future<T>& future) {
    EXPECT_TRUE(pump([&] { return future.isReady(); }, 60000));
    if (!future.hasValue()) {
      ADD_FAILURE() << (future.hasError() ? future.error().message : std::string("not ready"));
      return T{};
    }
    return future.value();
  }
  void key(int code) {
    window.tap(code);
    settle();
  }
  QString focused() {
    toolkit::FocusNode* node = ctx().focus().primaryFocus();
    return node ? node->debugLabel() : QString();
  }
  QJsonObject routeCoverage() {
    const int port = valueOf(LocalVodProxyManager::instance(ctx()).ensureProxy());
    const auto response =
        valueOf(ctx().rest().get(QUrl(QString("http://127.0.0.1:%1/api/v1/epg/coverage").arg(port))));
    return QJsonDocument::fromJson(response.body).object();
  }

  QTemporaryDir dir;
  testing_support::FakeCatalogServer panel{"user", "pass"};
  toolkit::testing::UiTestWindow window;
  catalog::ProviderDetails details;
  catalog::CatalogClient* client = nullptr;
  WatchHistoryManager* manager = nullptr;
};

TEST_F(HistoryCoreTest, WatchHistoryReopensByIdAndCleanedNameAndPlaysAChannel) {
  valueOf(manager->updateMovieHistory("Panel", "Item vod 1", std::nullopt, int64_t{10}, int64_t{30001}));
  valueOf(manager->updateMovieHistory("Panel", "Item vod 2", std::nullopt, std::nullopt, int64_t{30000}, false));
  valueOf(manager->updateEpisodeHistory("Item series 3 -", 1, 2, "Panel", 1350000, std::nullopt, std::nullopt, false));
  valueOf(manager->updateEpisodeHistory("Item series 3", 1, 3, "Panel", 600000, std::nullopt, std::nullopt, false));
  valueOf(manager->updateEpisodeHistory("Unknown Show", 1, 1, "Panel", 600000, std::nullopt, std::nullopt, false));
  QJsonObject channel{{"name", "Now Two"}, {"stream_id", 2}, {"epg_channel_id", "now2"}};
  valueOf(manager->addChannelHistory("Panel", QString("1"), channel));

  QList<std::pair<QString, QVariantMap>> opened;
  QList<ChannelLaunch> played;
  auto open = [&] {
    WatchHistoryPorts ports;
    ports.openDetails = [&](const QString& route, const QVariantMap& arguments) { opened.append({route, arguments}); };
    ports.launchChannel = [&](const ChannelLaunch& c) { played << c; };
    auto* page = new WatchHistoryDialog(ctx(), ports);
    navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, kWatchHistoryRoute});
    EXPECT_TRUE(pump([&] { return page->loaded(); }));
    settle();
    return page;
  };

  WatchHistoryDialog* page = open();
  EXPECT_EQ(focused(), "WatchHistoryMain");
  ASSERT_EQ(page->channels().size(), 1);
  EXPECT_EQ(page->channelSubtitle(page->channels()[0].channel), "Evening News");
  EXPECT_EQ(page->sectionTitle(1), "Movies (2)");
  ASSERT_EQ(page->series().size(), 2);  // the dashed title and the plain one are one series
  EXPECT_EQ(page->sectionTitle(2), "TV Series (2)");

  // A movie by its id: "Item vod 10", not the equal title "Item vod 1".
  key(Qt::Key_Down);
  EXPECT_EQ(page->selection(), (watch_history::Selection{1, 0}));
  const int byId = page->movies()[0].title == "Item vod 1" ? 0 : 1;
  for (int i = 0; i < byId; ++i) key(Qt::Key_Right);
  key(Qt::Key_Return);
  ASSERT_TRUE(pump([&] { return !opened.isEmpty(); }));
  EXPECT_EQ(opened[0].first, "/stream_details");
  // Read as the details route reads its arguments.
  const catalog::XStream stream = catalog::XStream::fromJson(opened[0].second["item"].toJsonObject());
  EXPECT_EQ(stream.streamId, "10");
  EXPECT_EQ(stream.name, "Item vod 10");
  EXPECT_EQ(opened[0].second["providerName"], "Panel");
  EXPECT_EQ(navigator().routes().size(), 1u);  // the page made way for the details route

  // A series by its cleaned name.
  page = open();
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  const int known = page->series()[0].seriesTitle.startsWith("Item") ? 0 : 1;
  for (int i = 0; i < known; ++i) key(Qt::Key_Right);
  key(Qt::Key_Return);
  ASSERT_TRUE(pump([&] { return opened.size() == 2; }));
  EXPECT_EQ(opened[1].first, "/series_details");
  const catalog::XSeriesInfo series = details::seriesInfoFromJson(opened[1].second["item"].toJsonObject());
  EXPECT_FALSE(series.seriesId.isEmpty());
  EXPECT_EQ(series.name, "Item series 3");
  EXPECT_EQ(globals(ctx()).navigationService().lastListType(), "series");

  // A series the catalogue does not hold: the page stays and says so.
  page = open();
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  for (int i = 0; i < 1 - known; ++i) key(Qt::Key_Right);
  key(Qt::Key_Return);
  ASSERT_TRUE(pump([&] { return ctx().messageBar().text() == "Series \"Unknown Show\" not found"; }));
  EXPECT_EQ(navigator().routes().size(), 2u);

  // A channel closes the page and plays.
  key(Qt::Key_Up);
  key(Qt::Key_Up);
  key(Qt::Key_Return);
  ASSERT_EQ(played.size(), 1);
  EXPECT_EQ(played[0].channel.streamId, 2);
  EXPECT_EQ(played[0].providerName, "Panel") << "the entry's provider goes with it";
  EXPECT_EQ(played[0].categoryId, "1");
  EXPECT_EQ(navigator().routes().size(), 1u);
}

TEST_F(HistoryCoreTest, ClearProgressStoresZero) {
  valueOf(manager->updateMovieHistory("Panel", "Item vod 4", std::nullopt, int64_t{4}, int64_t{900000}, true));
  const auto entry = valueOf(manager->getMovieHistory("Panel", "Item vod 4"));
  ASSERT_TRUE(entry);
  QList<bool> watched;
  WatchHistoryUI::showWatchOptionsMenu(ctx(), entry, [&](bool w) { watched << w; });
  settle();
  EXPECT_EQ(focused(), "WatchToggle");
  key(Qt::Key_Down);
  EXPECT_EQ(focused(), "ClearProgress");
  key(Qt::Key_Return);
  EXPECT_EQ(navigator().routes().size(), 1u);
  ASSERT_TRUE(pump([&] {
    const auto now = valueOf(manager->getMovieHistory("Panel", "Item vod 4"));
    return now && now->progressMs == 0;
  }));
  EXPECT_TRUE(valueOf(manager->getMovieHistory("Panel", "Item vod 4"))->watched);
  EXPECT_TRUE(watched.isEmpty());  // clearing is not "mark as unwatched"

  WatchHistoryUI::showWatchOptionsMenu(ctx(), entry, [&](bool w) { watched << w; });
  settle();
  key(Qt::Key_Return);
  EXPECT_EQ(watched, QList<bool>{false});
  EXPECT_EQ(WatchHistoryUI::showWatchOptionsMenu(ctx(), std::nullopt, {}), nullptr);
}

TEST_F(HistoryCoreTest, ProgrammeHistoryOfTheArchiveChannel) {
  catalog::XChannel channel;
  channel.name = "Archive One";
  channel.streamId = 1;
  channel.epgChannelId = "arch1";
  channel.tvArchive = 1;
  channel.tvArchiveDuration = 2;
  QList<QDateTime> seeks;
  LiveTvHistoryPorts ports;
  ports.seekToTimeshiftTime = [&](const QDateTime& t, const catalog::XChannel&, const catalog::ProviderDetails&) {
    seeks << t;
    return toolkit::Future<toolkit::Done>::ready({});
  };
  ports.locate = [](const QString& provider, const catalog::XChannel&) {
    return toolkit::Future<std::optional<catalog::ChannelLocation>>::ready(catalog::ChannelLocation{provider, "1", 0});
  };
  ports.providerDetails = [this](const QString&) -> std::optional<catalog::ProviderDetails> { return details; };
  toolkit::Route* route = LiveTVHistoryDialog::show(ctx(), channel, "Panel", {}, ports);
  auto* dialog = dynamic_cast<LiveTVHistoryDialog*>(route->content());
  ASSERT_TRUE(pump([&] { return !dialog->isLoading(); }));
  settle();
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const auto programmes = dialog->programmes();  // a copy: the jump closes the dialog
  // The core's guide ingest keeps 12 hours of the past, so the two-day
  // archive lists what the guide still holds of it.
  ASSERT_GE(programmes.size(), 12);
  EXPECT_LE(programmes.size(), 50);
  for (int i = 1; i < programmes.size(); ++i) EXPECT_GT(programmes[i - 1].s, programmes[i].s);
  for (const auto& p : programmes) {
    EXPECT_GT(p.e, now - 2 * 86400 - 60);
    EXPECT_LT(p.s, now + 60);
  }
  EXPECT_EQ(programmes[0].t, "Hour 0");  // on air, first
  EXPECT_EQ(LiveTVHistoryDialog::timeAgoString(programmes[0], QDateTime::currentDateTime()), "On now");
  EXPECT_TRUE(pump([&] { return focused() == "ProgramRow0"; })) << focused().toStdString();
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  EXPECT_EQ(navigator().routes().size(), 1u);
  ASSERT_TRUE(pump([&] { return !seeks.isEmpty(); }));
  settle();
  ASSERT_EQ(seeks.size(), 1);
  EXPECT_EQ(seeks[0].toSecsSinceEpoch(), programmes.isEmpty() ? 0 : now / 3600 * 3600 - 3600);
}

TEST_F(HistoryCoreTest, CoverageEqualsTheRouteAndForceUpdateStartsASync) {
  EpgCoverageModel& model = ctx().service<EpgCoverageModel>();
  EXPECT_TRUE(valueOf(model.checkCoverage()));
  const QJsonObject route = routeCoverage();
  const QJsonObject panelFigures = route["providerCoverage"].toObject()["Panel"].toObject();
  ASSERT_FALSE(panelFigures.isEmpty()) << QJsonDocument(route).toJson().toStdString();
  EXPECT_EQ(model.providerTotalChannels().value("Panel"), panelFigures["totalChannels"].toInteger());
  EXPECT_EQ(model.providerChannelsWithEpg().value("Panel"), panelFigures["channelsWithEpgData"].toInteger());
  EXPECT_DOUBLE_EQ(model.providerCurrentCoverage().value("Panel"), panelFigures["coverage"].toDouble());
  EXPECT_DOUBLE_EQ(model.currentCoverage(), route["overallCoverage"].toDouble());
  EXPECT_EQ(panelFigures["totalChannels"].toInteger(), 4);
  EXPECT_EQ(panelFigures["channelsWithEpgData"].toInteger(), 2);
  EXPECT_DOUBLE_EQ(model.providerCoverageBaselines().value("Panel"), 50.0);
  // The panel's guide was written by this test's sync: its cache time is now-ish.
  ASSERT_TRUE(model.providerEpgCacheAge().contains("Panel"));
  const qint64 age = model.providerEpgCacheAge().value("Panel").secsTo(QDateTime::currentDateTime());
  EXPECT_GE(age, -5);
  EXPECT_LT(age, 3600);
  model.resetCoverageBaseline();
  EXPECT_TRUE(model.providerCoverageBaselines().isEmpty());

  // The forced refresh is a sync trigger the core accepts: the panel is asked again.
  const size_t before = panel.requests().size();
  EXPECT_TRUE(valueOf(client->refreshCatalog(true)));
  EXPECT_TRUE(pump([&] { return panel.requests().size() > before; }, 60000));
}

}  // namespace
}  // namespace app

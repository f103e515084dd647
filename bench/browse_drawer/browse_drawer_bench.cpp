// The browse drawer over the real core with one large panel: 2,000 live
// categories of 100,000 channels in all, the first holding 10,000, synced
// once into a private home. Two figures per round, each beside curl asking
// the core's server the same URLs the window asked in that step (noted off
// the window's network manager), over one connection:
//  - open: Left on the home shell to the drawer's category list holding every
//    category, painted (a synchronous repaint of the whole window). The list
//    is drawn from the bootstrap's cached summaries, so an opening may ask
//    nothing before its paint; curl then asks what those summaries came from
//    (the bootstrap's live categories URL);
//  - enter: Right on the top list's TV, then Right on the 10,000-channel
//    category, to its first channels in the guide panel, painted.
// The home shell is the real one on the offscreen platform, its host and
// player recorded; keys go through the window's focus manager, and the
// window's clock follows real time so that no request times out early.
//
// browse_drawer_bench [rounds]
// Prints one line per round and the last line "open_ms=... open_curl_ms=... enter_ms=... enter_curl_ms=...".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTemporaryDir>

#include "browse/browse_environment.h"
#include "browse/list_levels.h"
#include "catalog/catalog_window.h"
#include "services/local_vod_proxy_manager.h"
#include "state/globals.h"
#include "testing/command_run.h"
#include "testing/core_window_stores.h"
#include "testing/fake_catalog_server.h"
#include "testing/shell_fixture.h"
#include "utils/error_handler.h"

#include "../bench_wait.h"

namespace {

using bench::await;
using bench::Clock;
using bench::fail;
using bench::msSince;

constexpr int kCategories = 2000;
constexpr int kChannels = 100000;
constexpr int kLargeCategory = 10000;  // category "1" holds the first channels

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Category "1" takes the first 10,000 channels; the rest spread evenly
// over the other 1,999.
std::string liveStreams() {
  std::string out;
  out.reserve(kChannels * 96);
  out += "[";
  for (int i = 1; i <= kChannels; ++i) {
    if (i > 1) out += ",";
    const std::string id = std::to_string(i);
    const int category = i <= kLargeCategory ? 1 : 2 + (i - kLargeCategory - 1) % (kCategories - 1);
    out += R"({"name":"Channel )" + id + R"(","stream_id":)" + id + R"(,"category_id":")" +
           std::to_string(category) + R"(","epg_channel_id":"ch)" + id + "\"}";
  }
  return out + "]";
}

// curl asking the same URLs over one connection: wall time; -1 with none.
double curlAll(const std::vector<std::string>& urls) {
  if (urls.empty()) return -1;
  std::string command = "curl -s -f";
  for (const auto& url : urls) command += " -o /dev/null '" + url + "'";
  const auto start = Clock::now();
  const auto result = testing_support::run_command(command);
  const double ms = msSince(start);
  if (result.status != 0) fail("curl failed");
  return ms;
}

class BrowseDrawerBench : public app::testing::ShellFixture {
 public:
  void TestBody() override {}

  bool start(const testing_support::FakeCatalogServer& panel) {
    app::testing::useTemporaryHome(home);
    window = std::make_unique<toolkit::testing::UiTestWindow>(QSize(1920, 1080));
    toolkit::WindowContext& ctx = context();
    app::testing::openWindowStores(ctx, home);
    QObject::connect(&ctx.network(), &QNetworkAccessManager::finished, &ctx.network(), [this](QNetworkReply* reply) {
      const QUrl url = reply->request().url();
      const bool api = url.path().startsWith("/api/v1/catalog") || url.path().startsWith("/api/v1/epg");
      if (url.host() == "127.0.0.1" && url.port() == port && api)
        asked.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    });
    app::catalog::CatalogWindow& layer = app::catalog::CatalogWindow::of(ctx);
    await(layer.service().initialize(app::globals(ctx).prefs), "catalogue service");
    app::catalog::ProviderDetails d;
    d.name = "Large Panel";
    d.url = QString::fromStdString(panel.base_url());
    d.username = "user";
    d.password = "pass";
    layer.service().putProvider(d);
    await(layer.service().saveProviderDetails(app::globals(ctx).prefs), "providers saved");
    QStringList phases;
    auto sub = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { phases << p; });
    const auto made = Clock::now();
    await(layer.startForProviders({{d.name, d}}), "sync start");
    layer.bootstrap().initCatalogEventBridge();
    port = await(app::LocalVodProxyManager::instance(ctx).ensureProxy(), "the local server");
    const QUrl status(QStringLiteral("http://127.0.0.1:%1/api/v1/sync/status").arg(port));
    auto settled = [&] {
      if (!phases.contains("fullReady")) return false;
      const QJsonObject body = QJsonDocument::fromJson(await(ctx.rest().get(status), "sync status").body).object();
      return body.contains("is_running") && !body.value("is_running").toBool();
    };
    auto lastSaid = Clock::now();
    int checks = 0;
    while (!(++checks % 20 == 0 && settled())) {
      run(50);
      if (msSince(lastSaid) > 10000) {
        lastSaid = Clock::now();
        std::printf("waiting for the sync; phases so far: %s\n", qPrintable(phases.join(",")));
        std::fflush(stdout);
      }
      if (msSince(made) > 1800 * 1000.0) fail("the sync never settled");
    }
    asked.clear();
    await(layer.bootstrap().preloadCatalogSummaries(), "summaries");
    // What the drawer's category list is drawn from: the bootstrap's live
    // categories, asked before any opening.
    for (const auto& url : asked)
      if (url.find("/catalog/categories?type=live") != std::string::npos ||
          url.find("/catalog/summaries") != std::string::npos)
        listSource.push_back(url);
    std::printf("%d channels in %d categories synced in %.1f s\n", kChannels, kCategories, msSince(made) / 1000.0);
    std::fflush(stdout);
    screens.listLevels = app::browse::ListLevels::make;
    SetUp();
    return shell && shell->isVisible();
  }

  void stop() {
    TearDown();
    await(app::LocalVodProxyManager::instance(context()).dispose(), "dispose");
    window.reset();
  }

  // The event loop for `ms` of real time, the window's clock following it.
  void run(int ms) {
    const auto start = Clock::now();
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      follow();
    } while (msSince(start) < ms);
  }
  void follow() {
    const auto now = Clock::now();
    window->clock().advance(std::chrono::duration_cast<toolkit::Millis>(now - tick));
    tick += std::chrono::duration_cast<Clock::duration>(std::chrono::duration_cast<toolkit::Millis>(now - tick));
  }

  app::browse::ListLevels* drawer() { return context().service<app::browse::BrowseEnvironment>().currentState; }

  // Key to the condition, then a synchronous repaint; the time, or -1 after 60 s.
  template <typename Done>
  double press(int key, Done done) {
    asked.clear();
    tick = Clock::now();
    const auto start = Clock::now();
    window->tap(key);
    while (!done()) {
      QCoreApplication::processEvents();
      follow();
      if (msSince(start) > 60000) return -1;
    }
    window->root()->window()->repaint();
    return msSince(start);
  }

  double open() {
    return press(Qt::Key_Left, [this] {
      app::browse::ListLevels* d = drawer();
      return shell->isDrawerOpen() && d && d->firstListView() && d->firstListView()->itemCount() > kCategories;
    });
  }

  // From the top list's TV to the first channels of the large category.
  double enter() {
    app::browse::ListLevels* d = drawer();
    if (!d || d->lastFocus() != 0 || d->currentListType() != "tv") {
      std::fprintf(stderr, "%s\n", d ? QJsonDocument(d->snapshot()).toJson(QJsonDocument::Compact).left(600).data() : "none");
      fail("the drawer did not open on the top list's TV");
    }
    window->tap(Qt::Key_Right);
    QCoreApplication::processEvents();
    const auto lookup = d->tvCategoryLookup().value(d->firstIndex());
    if (d->lastFocus() != 1 || lookup.value("c").toString() != "1") fail("Right did not land on the large category");
    return press(Qt::Key_Right, [d] {
      const auto& channels = d->secondList().channels;
      return d->guideExpanded() && channels && !channels->isEmpty();
    });
  }

  void close() {
    window->tap(Qt::Key_Escape);
    run(600);  // the close animation and the drawer's save
    // Every opening starts where a first visit does: on the top list, no
    // category remembered, the guide panel closed.
    app::NavigationService& navigation = app::globals(context()).navigationService();
    navigation.lastCategoryIdMap().clear();
    navigation.lastCategoryNameMap().clear();
    navigation.setCurrentProviderName(QString());
    navigation.setCurrentCategoryIndex(QString());
    navigation.setCurrentCategoryName(std::nullopt);
    navigation.setLastListType("tv");
    context().service<app::browse::BrowseEnvironment>().restoreGuideExpanded = false;
  }

  QTemporaryDir home;
  int port = 0;
  Clock::time_point tick = Clock::now();
  std::vector<std::string> asked;
  std::vector<std::string> listSource;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  app::ErrorHandler::setToastPresenter([](const QString&) {});

  const std::string streams = liveStreams();
  const std::string categories = testing_support::xtream_categories_json(kCategories, "live");
  const std::string guide = testing_support::xmltv_guide(kChannels, QDateTime::currentSecsSinceEpoch());
  testing_support::FakeCatalogServer panel{"user", "pass"};
  panel.set_content([&](const testing_support::RecordedRequest&,
                        const std::string& key) -> std::optional<testing_support::CannedResponse> {
    if (key == "get_live_categories") return testing_support::reply(200, categories, "application/json");
    if (key == "get_live_streams") return testing_support::reply(200, streams, "application/json");
    if (key == "get_vod_categories" || key == "get_series_categories" || key == "get_vod_streams" ||
        key == "get_series")
      return testing_support::reply(200, "[]", "application/json");
    if (key == "/xmltv.php") return testing_support::reply(200, guide, "application/xml");
    return std::nullopt;
  });

  BrowseDrawerBench bench;
  if (!bench.start(panel)) fail("the home shell did not mount");
  std::vector<double> opens, openCurls, enters, enterCurls;
  for (int round = 1; round <= rounds; ++round) {
    const double open = bench.open();
    if (open < 0) fail("the drawer's category list never filled");
    // The opening asked nothing: curl asks what its list is drawn from.
    const bool borrowed = bench.asked.empty();
    const std::vector<std::string> openUrls = borrowed ? bench.listSource : bench.asked;
    bench.run(1500);  // the opening's own late answers land before the next key
    const double enter = bench.enter();
    if (enter < 0) fail("the large category's channels never came");
    const std::vector<std::string> enterUrls = bench.asked;
    bench.close();
    const double openCurl = curlAll(openUrls), enterCurl = curlAll(enterUrls);
    std::printf("round %d: open %.1f ms (%zu requests%s, curl %.1f ms); enter %.1f ms (%zu requests, curl %.1f ms)\n",
                round, open, openUrls.size(), borrowed ? " by the bootstrap" : "", openCurl, enter, enterUrls.size(),
                enterCurl);
    for (const auto& url : openUrls) std::printf("  open asked %s\n", url.c_str());
    for (const auto& url : enterUrls) std::printf("  enter asked %s\n", url.c_str());
    std::fflush(stdout);
    opens.push_back(open);
    enters.push_back(enter);
    if (openCurl >= 0) openCurls.push_back(openCurl);
    if (enterCurl >= 0) enterCurls.push_back(enterCurl);
  }
  bench.stop();
  std::printf("open_ms=%.2f open_curl_ms=%.2f enter_ms=%.2f enter_curl_ms=%.2f\n", median(opens), median(openCurls),
              median(enters), median(enterCurls));
  return 0;
}

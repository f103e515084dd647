// The browse drawer over the real core with one large panel: 2,000 live
// categories of 100,000 channels in all, five holding 10,000 each, synced
// once into a private home. Two figures per round, each beside curl asking
// the core's server the same URLs the window asked in that step (noted off
// the window's network manager), over one connection:
//  - open: Left on the home shell to the drawer's category list holding every
//    category, painted (a synchronous repaint of the whole window). The list
//    is drawn from the bootstrap's cached summaries, so an opening may ask
//    nothing before its paint; curl then asks what those summaries came from
//    (the bootstrap's summaries URL);
//  - enter: in the category list, Down onto a 10,000-channel category and
//    at once Right (before its hover loads it), to its first channels in the
//    guide panel (the program's guide, which asks for them), painted. There
//    are five such categories, one per round.
// The home shell is the real one on the offscreen platform, its host and
// player recorded; keys go through the window's focus manager, and the
// window's clock follows real time so that no request times out early.
//
// browse_drawer_bench [rounds]  (1 to 5)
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
#include "browse/embedded_guide.h"
#include "browse/list_levels.h"
#include "catalog/catalog_window.h"
#include "guide/guide.h"
#include "services/local_vod_proxy_manager.h"
#include "state/globals.h"
#include "support/command_run.h"
#include "support/fake_catalog_server.h"
#include "ui_support/core_window_stores.h"
#include "ui_support/shell_fixture.h"
#include "utils/error_handler.h"

#include "../bench_wait.h"

namespace {

using bench::await;
using bench::Clock;
using bench::fail;
using bench::msSince;

constexpr int kCategories = 2000;
constexpr int kChannels = 100000;
constexpr int kLargeCategory = 10000;
constexpr int kLargeCategories = 5;  // categories "2" to "6", the list's second to sixth

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Categories "2" to "6" take 10,000 channels each, the first 50,000; the
// rest spread evenly over the other 1,995. Each round enters another of
// them, so none is loaded before its Right.
std::string liveStreams() {
  std::string out;
  out.reserve(kChannels * 96);
  out += "[";
  for (int i = 1; i <= kChannels; ++i) {
    if (i > 1) out += ",";
    const std::string id = std::to_string(i);
    constexpr int kInLarge = kLargeCategory * kLargeCategories;
    const int other = 1 + (i - kInLarge - 1) % (kCategories - kLargeCategories);  // 1, 7, 8, ... 2000
    const int category = i <= kInLarge ? 2 + (i - 1) / kLargeCategory : (other >= 2 ? other + kLargeCategories : 1);
    out += R"({"name":"Channel )" + id + R"(","stream_id":)" + id + R"(,"category_id":")" +
           std::to_string(category) + R"(","epg_channel_id":"ch)" + id + "\"}";
  }
  return out + "]";
}

// curl asking the same URLs over one connection. The figure is curl's own
// time for its transfers (its `time_total`s, connection included); `wallMs`
// adds the start of its process. Both -1 with no URL.
struct CurlTimes {
  double ms = -1;
  double wallMs = -1;
};
CurlTimes curlAll(const std::vector<std::string>& urls) {
  if (urls.empty()) return {};
  std::string command = "curl -s -f -w '%{time_total}\\n'";
  for (const auto& url : urls) command += " -o /dev/null '" + url + "'";
  const auto start = Clock::now();
  const auto result = testing_support::run_command(command);
  CurlTimes times;
  times.wallMs = msSince(start);
  if (result.status != 0) fail("curl failed");
  times.ms = 0;
  for (const auto& line : QString::fromStdString(result.output).split('\n', Qt::SkipEmptyParts))
    times.ms += line.toDouble() * 1000.0;
  return times;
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
    // The guide panel is the program's own, which asks the core for the
    // category's channels itself.
    app::browse::useEmbeddedGuide(ctx);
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

  // In the categories list, from the row above the round's large category
  // one row down and at once Right, before its hover would have loaded it:
  // to its first channels in the guide panel.
  double enter(int round) {
    app::browse::ListLevels* d = drawer();
    const auto state = [d] {
      return QString("lastFocus=%1 topIndex=%2 firstIndex=%3 listType=%4 guideExpanded=%5")
          .arg(d->lastFocus())
          .arg(d->topIndex())
          .arg(d->firstIndex())
          .arg(d->currentListType())
          .arg(d->guideExpanded());
    };
    if (!d || d->currentListType() != "tv") fail("the drawer did not open on live TV");
    // An opening after the first lands on the last category entered.
    for (int i = 0; i < 4 && (d->lastFocus() != 1 || d->guideExpanded()); ++i)
      window->tap(d->lastFocus() == 0 ? Qt::Key_Right : Qt::Key_Left);
    const int row = 1 + round;  // category "<row>", after the provider's header
    for (int i = 0; i < 8 && d->firstIndex() != row - 1; ++i)
      window->tap(d->firstIndex() < row - 1 ? Qt::Key_Down : Qt::Key_Up);
    run(300);  // the hover of the row above settles
    window->tap(Qt::Key_Down);
    QCoreApplication::processEvents();
    const QString id = QString::number(row);
    const auto lookup = d->tvCategoryLookup().value(d->firstIndex());
    if (d->lastFocus() != 1 || d->guideExpanded() || lookup.value("c").toString() != id) {
      std::fprintf(stderr, "%s\n", qPrintable(state()));
      fail("the keys did not reach the large category");
    }
    const qint64 categoryId = lookup.value("categoryId").toLongLong();
    return press(Qt::Key_Right, [d, categoryId] {
      app::browse::BrowseGuideView* view = d->guideView();
      app::guide::Guide* guide = view ? view->findChild<app::guide::Guide*>() : nullptr;
      return d->guideExpanded() && guide && guide->params().categoryId == categoryId && guide->channelsLoaded() &&
             !guide->isLoading() && !guide->channels().isEmpty();
    });
  }

  void close() {
    // Back leaves the guide panel first, then closes the drawer.
    for (int i = 0; i < 4 && shell->isDrawerOpen(); ++i) {
      window->tap(Qt::Key_Escape);
      run(300);
    }
    if (shell->isDrawerOpen()) fail("Back did not close the drawer");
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
  const int rounds = std::clamp(argc > 1 ? std::atoi(argv[1]) : kLargeCategories, 1, kLargeCategories);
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
    const double enter = bench.enter(round);
    if (enter < 0) fail("the large category's channels never came");
    const std::vector<std::string> enterUrls = bench.asked;
    bench.close();
    const CurlTimes openCurl = curlAll(openUrls), enterCurl = curlAll(enterUrls);
    std::printf("round %d: open %.1f ms (%zu requests%s, curl %.1f ms, %.1f with its start); enter %.1f ms (%zu "
                "requests, curl %.1f ms, %.1f with its start)\n",
                round, open, openUrls.size(), borrowed ? " by the bootstrap" : "", openCurl.ms, openCurl.wallMs, enter,
                enterUrls.size(), enterCurl.ms, enterCurl.wallMs);
    for (const auto& url : openUrls) std::printf("  open asked %s\n", url.c_str());
    for (const auto& url : enterUrls) std::printf("  enter asked %s\n", url.c_str());
    std::fflush(stdout);
    opens.push_back(open);
    enters.push_back(enter);
    if (openCurl.ms >= 0) openCurls.push_back(openCurl.ms);
    if (enterCurl.ms >= 0) enterCurls.push_back(enterCurl.ms);
  }
  bench.stop();
  std::printf("open_ms=%.2f open_curl_ms=%.2f enter_ms=%.2f enter_curl_ms=%.2f\n", median(opens), median(openCurls),
              median(enters), median(enterCurls));
  return 0;
}

// The search drawer over the real core at a large catalogue: from the
// debounce firing (the fake clock moved past it) to the rows applied, for a
// 3-letter query and then its refinement by one letter, a fresh drawer per
// round; beside the core's POST /search route alone, asked by curl with the
// drawer's body for the same queries.
//
// search_typing_bench [channels] [rounds]
// Prints the figures and a last line
// "drawer_p50_ms=... drawer_p99_ms=... curl_p50_ms=... curl_p99_ms=...".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "catalog/catalog_window.h"
#include "catalog_fixture.h"
#include "search/search_list.h"
#include "search/search_services.h"
#include "services/local_vod_proxy_manager.h"
#include "state/globals.h"
#include "support/ui_test_window.h"
#include "utils/db_paths.h"
#include "utils/preferences.h"
#include "worker/native_worker.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/zenthra.h"

#include "../bench_wait.h"

namespace {

using bench::await;
using bench::Clock;
using bench::fail;
using bench::msSince;
using bench::waitFor;

// Takes its own copy, so the callers' samples keep their order, and picks the nearest rank instead
// of interpolating. With 60 samples, p 0.99 gives 0.99 * 59 + 0.5 = 58.91, cut to index 58, the
// second largest; p 0.5 gives index 30. At least one sample is needed, since size() - 1 wraps on
// an empty vector.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// Later steps in main() take their preferences from the globals filled here, so this has to run
// before the catalogue service is initialized. The cache base is written first because the lookup
// below reads it back to derive the database paths.
void openStores(toolkit::WindowContext& ctx, const QTemporaryDir& home) {
  app::Globals& g = app::globals(ctx);
  g.prefs = app::Preferences::open(home.filePath("prefs.json"));
  await(g.prefs->setString("cache_base_path", app::preferredCacheBasePath()), "cache base");
  const app::PreferenceLookup lookup = [prefs = g.prefs](const QString& key) { return prefs->getString(key); };
  const QString base = app::cacheBasePathFromPrefs(lookup);
  // A path that cannot be derived goes to the worker as an empty string.
  app::NativeWorkerPayload paths{
      {"epgDbPath", app::nativeEpgDbPathFromBase(base).value_or(QString())},
      {"contentDbPath", app::nativeContentDbPathFromPrefs(lookup).value_or(QString())},
      {"settingsDbPath", app::nativeSettingsDbPathFromSupportDir(app::applicationSupportDir()).value_or(QString())}};
  // Creates the parent directories only; the database files themselves are left to initStores.
  for (const auto& path : paths) QDir().mkpath(QFileInfo(path.toString()).path());
  app::NativeWorker& worker = app::NativeWorker::instance(ctx);
  await(worker.initialize(), "worker");
  await(worker.execute(app::NativeWorkerAction::initStores, paths), "stores");
}

// Only the fields of the provider's own kind are filled: an "m3u" access gets its two URLs, any
// other kind gets server URL, user name and password. The rest keep their defaults.
app::catalog::ProviderDetails detailsOf(const catalog_fixture::ProviderAccess& access) {
  app::catalog::ProviderDetails d;
  d.name = QString::fromStdString(access.name);
  if (access.kind == "m3u") {
    d.m3uUrl = QString::fromStdString(access.m3u_url);
    d.xmltvUrl = QString::fromStdString(access.xmltv_url);
  } else {
    d.url = QString::fromStdString(access.url);
    d.username = QString::fromStdString(access.username);
    d.password = QString::fromStdString(access.password);
  }
  return d;
}

// One POST /search by curl; its own time for the exchange (not its start-up).
double curlSearch(int port, const QString& query) {
  // The limit is the drawer's own constant, so the route is asked for as many rows as the drawer
  // first asks for.
  const QJsonObject body{{"query", query},
                         {"limit", app::SearchList::kInitialLimit},
                         {"include_hidden", false},
                         {"include_adult", false},
                         {"contentTypes", QJsonArray{"channels", "vod", "series"}}};
  QProcess curl;
  // The answer's body goes to /dev/null, which leaves curl's time_total as the only text on
  // standard output. It is in seconds, so 0.0123 is returned as 12.3 ms.
  curl.start("curl", {"-s", "-o", "/dev/null", "-w", "%{time_total}", "-X", "POST", "-H",
                      "Content-Type: application/json", "--data-binary",
                      QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)),
                      QStringLiteral("http://127.0.0.1:%1/api/v1/search").arg(port)});
  if (!curl.waitForFinished(60000) || curl.exitCode() != 0) fail("curl");
  return curl.readAllStandardOutput().trimmed().toDouble() * 1000.0;
}

// Whether the route finds live channels for `query` now.
bool routeFindsChannels(int port, const QString& query) {
  // One row is enough to tell whether there are any.
  const QJsonObject body{{"query", query}, {"limit", 1}, {"contentTypes", QJsonArray{"channels"}}};
  QProcess curl;
  curl.start("curl", {"-s", "-X", "POST", "-H", "Content-Type: application/json", "--data-binary",
                      QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)),
                      QStringLiteral("http://127.0.0.1:%1/api/v1/search").arg(port)});
  // A failed or slow curl counts as "not found", so a caller that polls simply asks again instead
  // of ending the run.
  if (!curl.waitForFinished(60000) || curl.exitCode() != 0) return false;
  // Missing keys or an unparsable answer turn into empty objects and arrays here, and so also mean
  // "not found".
  const QJsonObject answer = QJsonDocument::fromJson(curl.readAllStandardOutput()).object();
  return !answer.value("results").toObject().value("channels").toArray().isEmpty();
}

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before QApplication is constructed, which is when Qt picks its platform plugin.
  // A value from the environment wins, so the bench can also be run on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const int channels = argc > 1 ? std::atoi(argv[1]) : 100000;
  // At least one round is needed, because percentile() cannot work on empty samples.
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 60;

  QTemporaryDir home;
  // Set before the core is initialized and the stores are opened, so that paths derived from the
  // XDG directories land in the temporary home, which is removed when main() returns.
  qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
  qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
  zenthra::Zenthra::ensureInitialized();
  if (!zenthra::NativeCatalogParser::instance().initialize()) fail("core parser");

  // The printed sync time counts from here, so it includes building the fixture, opening the
  // stores and the extra wait for the later providers.
  const auto made = Clock::now();
  catalog_fixture::CatalogFixture fixture(catalog_fixture::benchmark_options(channels));
  toolkit::testing::UiTestWindow window;
  toolkit::WindowContext& ctx = window.context();
  openStores(ctx, home);

  app::catalog::CatalogWindow& layer = app::catalog::CatalogWindow::of(ctx);
  await(layer.service().initialize(app::globals(ctx).prefs), "catalogue service");
  app::catalog::ProviderList providers;
  // Each provider goes both to the service, which saves it, and to the list that the sync is
  // started with; the two must name the same providers.
  for (const auto* access : {&fixture.panel(), &fixture.playlist(), &fixture.second_panel()}) {
    const auto d = detailsOf(*access);
    layer.service().putProvider(d);
    providers.emplace_back(d.name, d);
  }
  await(layer.service().saveProviderDetails(app::globals(ctx).prefs), "providers saved");
  // Subscribed before the sync starts, so that no early phase is missed by the wait for
  // "fullReady" below.
  QStringList phases;
  auto sub = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { phases << p; });
  await(layer.startForProviders(providers), "sync start");
  layer.bootstrap().initCatalogEventBridge();
  // Nothing else moves the window's clock, so each pass advances it by 50 ms and then lets real
  // events run. The limit of 30 minutes is in real time.
  while (!phases.contains("fullReady")) {
    window.clock().advance(toolkit::Millis(50));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (msSince(made) > 1800 * 1000.0) fail("the sync never settled");
  }
  const int port = await(app::LocalVodProxyManager::instance(ctx).ensureProxy(), "the local server");
  // "fullReady" comes with the first provider; the others follow on the
  // window's clock, and at large sizes not always within the run. A while is
  // given to them, then only the words the route finds are measured.
  auto lastCheck = Clock::now();
  // Leaves early once both words are found, otherwise goes on after about 90 s with what is there.
  // The inner loop keeps the sync running and spaces the route checks about a second apart.
  const auto waited = Clock::now();
  while (!(routeFindsChannels(port, "music") && routeFindsChannels(port, "world")) && msSince(waited) < 90 * 1000.0) {
    while (msSince(lastCheck) < 1000) {
      window.clock().advance(toolkit::Millis(50));
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    lastCheck = Clock::now();
  }
  std::printf("catalogue of %d channels synced in %.1f s; core on 127.0.0.1:%d\n", channels, msSince(made) / 1000.0,
              port);

  // Three letters, then the fourth of the category's name.
  const QStringList words{"news", "sports", "kids", "documentary", "entertainment", "music",
                          "regional", "lifestyle", "weather", "world", "business"};
  // Sorted by the same three letters that are typed later: "news" is tested as "new".
  QStringList measured, skipped;
  for (const QString& word : words) (routeFindsChannels(port, word.left(3)) ? measured : skipped) << word;
  std::printf("words measured: %s; not in the store yet (skipped): %s\n", qPrintable(measured.join(' ')),
              qPrintable(skipped.isEmpty() ? QStringLiteral("none") : skipped.join(' ')));
  // Also keeps the modulo by measured.size() below from dividing by zero.
  if (measured.isEmpty()) fail("no word finds channels");
  // Several passes, since handling one event can post another that a single pass may leave behind.
  auto settle = [] {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  };
  std::vector<double> drawerFirst, drawerRefined, curlFirst, curlRefined;
  ctx.service<app::SearchServices>().ensureDefaults(ctx);  // as the window's start fills them
  for (int round = 0; round < rounds; ++round) {
    // The words take turns: with 3 measured words, round 4 uses measured[1].
    const QString word = measured[round % measured.size()];
    const QString query = word.left(3);
    // Each listed word has at least four letters, so this always differs from the query. A
    // three-letter word would make both equal, and the loop below would type it twice and file
    // both samples under drawerFirst.
    const QString refined = word.left(4);
    auto* list = new app::SearchList(ctx, window.root());
    list->setGeometry(window.root()->rect());
    list->show();
    settle();
    // Lets the work the drawer starts on opening run and finish before the first key, so that it
    // does not fall into the measured time.
    window.clock().advance(toolkit::Millis(60));
    settle();
    window.clock().advance(toolkit::Millis(300));
    while (list->isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    for (const QString& text : {query, refined}) {
      // Typed as keys: the 3 letters, then the fourth.
      QTest::keyClicks(list->field(), text == query ? query : refined.right(1));
      settle();
      // Up to the debounce (300 ms, or 100 ms for a narrowing) without firing it.
      window.clock().advance(toolkit::Millis(99));
      settle();
      // Read before the clock moves, so the work done while the debounce fires is counted too. 99
      // + 201 ms make up the full 300 ms; the shorter 100 ms debounce is passed on the way.
      const auto fired = Clock::now();
      window.clock().advance(toolkit::Millis(201));  // the debounce fires here
      // Waits for rows as well as for the end of loading, so an empty answer is never taken as a
      // sample; after 60 s the run fails with the drawer's state printed.
      while (list->isLoading() || list->results().isEmpty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (msSince(fired) > 60000) {
          std::fprintf(stderr, "query '%s': loading=%d rows=%d\n", qPrintable(list->field()->text()),
                       int(list->isLoading()), int(list->results().size()));
          fail("no rows");
        }
      }
      // repaint() paints at once, where update() would only schedule it, so the painting is part
      // of the sample.
      list->repaint();
      (text == query ? drawerFirst : drawerRefined).push_back(msSince(fired));
      window.clock().advance(toolkit::Millis(600));  // the cached re-run, out of the measure
      settle();
    }
    delete list;
    settle();
    // Asked after the drawer is gone, so its own requests do not compete with the route being
    // timed.
    curlFirst.push_back(curlSearch(port, query));
    curlRefined.push_back(curlSearch(port, refined));
  }
  // The last line pools both kinds of query: 60 rounds give 120 samples a side, and p99 is then
  // index 118. It is taken over the joined samples, not averaged from the two p99 values above.
  std::vector<double> drawer = drawerFirst, route = curlFirst;
  drawer.insert(drawer.end(), drawerRefined.begin(), drawerRefined.end());
  route.insert(route.end(), curlRefined.begin(), curlRefined.end());
  std::printf("3-letter query: drawer p50 %.1f ms p99 %.1f ms; route alone p50 %.1f ms p99 %.1f ms\n",
              percentile(drawerFirst, 0.5), percentile(drawerFirst, 0.99), percentile(curlFirst, 0.5),
              percentile(curlFirst, 0.99));
  std::printf("refinement:     drawer p50 %.1f ms p99 %.1f ms; route alone p50 %.1f ms p99 %.1f ms\n",
              percentile(drawerRefined, 0.5), percentile(drawerRefined, 0.99), percentile(curlRefined, 0.5),
              percentile(curlRefined, 0.99));
  std::printf("drawer_p50_ms=%.2f drawer_p99_ms=%.2f curl_p50_ms=%.2f curl_p99_ms=%.2f\n", percentile(drawer, 0.5),
              percentile(drawer, 0.99), percentile(route, 0.5), percentile(route, 0.99));
  // Awaited while the window and its context still exist; both are destroyed when main() returns.
  await(app::LocalVodProxyManager::instance(ctx).dispose(), "dispose");
  return 0;
}

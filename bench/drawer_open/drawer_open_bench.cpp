// The right arrow to a painted, focused right drawer (the key through the
// window's focus manager, the drawer built by the shell's factory over the
// real core's summaries, a synchronous repaint of the whole window once the
// drawer's first row holds the focus), beside the worker's guide-coverage
// read alone. The core runs in a private home with the fixture's panel
// synced under `providers` names; the home shell is the real one on the
// offscreen platform, its host and player recorded.
//
// drawer_open_bench [providers] [channels] [opens]
// Prints the figures and a last line "open_ms=... coverage_ms=...".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "catalog/catalog_window.h"
#include "catalog_fixture.h"
#include "drawer/right_drawer_view.h"
#include "focus/focus_manager.h"
#include "focus/focus_node.h"
#include "services/local_vod_proxy_manager.h"
#include "services/worker_settings_database.h"
#include "state/globals.h"
#include "ui_support/core_window_stores.h"
#include "ui_support/shell_fixture.h"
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

class DrawerOpenBench : public app::testing::ShellFixture {
 public:
  void TestBody() override {}

  void openStores() {
    toolkit::WindowContext& ctx = context();
    app::Globals& g = app::globals(ctx);
    app::testing::openWindowStores(ctx, home);
    app::NativeWorker& worker = app::NativeWorker::instance(ctx);
    g.appConfigService().setSettingsDatabase(std::make_shared<app::WorkerSettingsDatabase>(worker));
    await(g.appConfigService().initialize(g.prefs), "settings");
  }

  void sync(const catalog_fixture::ProviderAccess& panel, int providers) {
    toolkit::WindowContext& ctx = context();
    app::catalog::CatalogWindow& layer = app::catalog::CatalogWindow::of(ctx);
    await(layer.service().initialize(app::globals(ctx).prefs), "catalogue service");
    app::catalog::ProviderList list;
    for (int i = 1; i <= providers; ++i) {
      app::catalog::ProviderDetails d;
      d.name = QString("Panel %1").arg(i, 2, 10, QChar('0'));
      d.url = QString::fromStdString(panel.url);
      d.username = QString::fromStdString(panel.username);
      d.password = QString::fromStdString(panel.password);
      layer.service().putProvider(d);
      list.emplace_back(d.name, d);
    }
    await(layer.service().saveProviderDetails(app::globals(ctx).prefs), "providers saved");
    QStringList phases;
    auto sub = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { phases << p; });
    await(layer.startForProviders(list), "sync start");
    layer.bootstrap().initCatalogEventBridge();
    const auto start = Clock::now();
    auto lastSaid = start;
    // The window's clock follows real time: run ahead, it would time out
    // the event bridge; held, the providers' staggered syncs never start.
    const int port = await(app::LocalVodProxyManager::instance(ctx).ensureProxy(), "the local server");
    const QUrl status(QStringLiteral("http://127.0.0.1:%1/api/v1/sync/status").arg(port));
    auto settled = [&] {
      if (!phases.contains("fullReady")) return false;
      const QJsonObject body = QJsonDocument::fromJson(await(ctx.rest().get(status), "sync status").body).object();
      return !body.value("is_running").toBool() && body.contains("is_running");
    };
    // Quiet for 3 s: the staggered syncs leave gaps between providers.
    auto tick = Clock::now();
    auto quietSince = Clock::now();
    int checks = 0;
    while (true) {
      if (++checks % 20 == 0) {
        if (!settled()) quietSince = Clock::now();
        else if (msSince(quietSince) > 3000) break;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      const auto now = Clock::now();
      window->clock().advance(std::chrono::duration_cast<toolkit::Millis>(now - tick));
      tick = now;
      if (msSince(lastSaid) > 10000) {
        lastSaid = Clock::now();
        std::printf("waiting for the sync; phases so far: %s\n", qPrintable(phases.join(",")));
        std::fflush(stdout);
      }
      if (msSince(start) > 3600 * 1000.0) fail("the sync never settled");
    }
    await(layer.bootstrap().preloadCatalogSummaries(), "summaries");
  }

  bool start(int providers, int channels) {
    app::testing::useTemporaryHome(home);
    // The panel holds half of the fixture's channels.
    fixture = std::make_unique<catalog_fixture::CatalogFixture>(
        catalog_fixture::benchmark_options(std::max(2, 2 * channels / std::max(1, providers))));
    window = std::make_unique<toolkit::testing::UiTestWindow>(QSize(1920, 1080));
    openStores();
    const auto made = Clock::now();
    sync(fixture->panel(), providers);
    std::printf("%d providers of %d live channels each synced in %.1f s\n", providers,
                std::max(1, channels / std::max(1, providers)), msSince(made) / 1000.0);
    screens.rightDrawer = [](toolkit::WindowContext& c) { return app::makeRightDrawerView(c); };
    SetUp();
    return shell && shell->isVisible();
  }

  void stop() {
    TearDown();
    await(app::LocalVodProxyManager::instance(context()).dispose(), "dispose");
    window.reset();
  }

  QWidget* top() { return window->root()->window(); }
  app::RightDrawerView* drawer() {
    return shell ? qobject_cast<app::RightDrawerView*>(shell->endDrawerContent()) : nullptr;
  }
  bool drawerFocused() {
    app::RightDrawerView* d = drawer();
    toolkit::FocusNode* node = context().focus().primaryFocus();
    return shell->isEndDrawerOpen() && d && !d->menuItems().empty() && node && node->widget() &&
           d->isAncestorOf(node->widget()) && node->debugLabel().startsWith("MenuItem:");
  }

  // Right to the first frame that paints the focused menu; -1 when it did not open.
  double open() {
    const auto start = Clock::now();
    window->tap(Qt::Key_Right);
    for (int i = 0; i < 400 && !drawerFocused(); ++i) {
      QCoreApplication::processEvents();
      if (!drawerFocused()) window->clock().advance(toolkit::Millis(1));
    }
    if (!drawerFocused()) return -1;
    top()->repaint();
    return msSince(start);
  }

  void close() {
    window->tap(Qt::Key_Escape);
    settle();
    advance(50);
    // Let the drawer's own coverage read end before the next figure.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  double coverage() {
    const auto start = Clock::now();
    const QVariant answer =
        await(app::NativeWorker::instance(context()).execute(app::NativeWorkerAction::contentGetEpgDataCoverage),
              "coverage");
    const double ms = msSince(start);
    if (!answer.isValid()) fail("no coverage");
    return ms;
  }

  QTemporaryDir home;
  std::unique_ptr<catalog_fixture::CatalogFixture> fixture;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const int providers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int channels = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
  const int opens = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;

  DrawerOpenBench bench;
  if (!bench.start(providers, channels)) fail("the home shell did not mount");
  std::vector<double> opened, read;
  int failures = 0;
  for (int i = 0; i < opens; ++i) {
    const double ms = bench.open();
    if (ms < 0) {
      ++failures;
    } else {
      opened.push_back(ms);
    }
    const size_t rows = bench.drawer() ? bench.drawer()->menuItems().size() : 0;
    bench.close();
    read.push_back(bench.coverage());
    if (i == 0) std::printf("first opening: %.2f ms, %zu menu entries\n", ms, rows);
  }
  std::printf("right arrow to the painted, focused drawer: median %.2f ms (%zu opens)\n", median(opened),
              opened.size());
  std::printf("worker's guide-coverage read alone: median %.2f ms\n", median(read));
  bench.stop();
  if (failures > 0) {
    std::fprintf(stderr, "the drawer did not open focused %d times\n", failures);
    return 1;
  }
  std::printf("open_ms=%.4f coverage_ms=%.4f\n", median(opened), median(read));
  return 0;
}

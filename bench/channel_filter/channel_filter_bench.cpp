// The channel filter over the real core: a category of 1,000 channels on the
// fixture's panel, synced into a private home, the window's worker, stores
// and local server as in the program. Each round opens the filter dialog,
// then measures the right arrow to the channel list loaded, focused and
// painted (a synchronous repaint of the whole window), toggles all 1,000
// channels by keys (not measured), and measures Save in the save question
// to the dialog closed. Beside them, in the same run: the page's
// /catalog/items request and the PUT /filters of the same body, by curl.
//
// channel_filter_bench [rounds]
// Rounds alternate between hiding the 1,000 channels and showing them again.
// Prints the figures and a last line
// "open_ms=... curl_get_ms=... save_ms=... curl_put_ms=...".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "catalog/catalog_client.h"
#include "catalog/catalog_window.h"
#include "catalog_fixture.h"
#include "filters/channel_filter_page.h"
#include "filters/filter_dialog.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "services/local_vod_proxy_manager.h"
#include "services/worker_settings_database.h"
#include "state/globals.h"
#include "support/ui_test_window.h"
#include "ui_support/core_window_stores.h"
#include "worker/native_worker.h"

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

void settle() {
  for (int i = 0; i < 6; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// One exchange by curl; its own time for it (not its start-up).
double curl(const QStringList& args) {
  QProcess p;
  p.start("curl", QStringList{"-s", "-f", "-o", "/dev/null", "-w", "%{time_total}"} + args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) fail("curl");
  return p.readAllStandardOutput().trimmed().toDouble() * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

  catalog_fixture::FixtureOptions options;
  options.channels = 2860;  // 1430 on the panel, 1001 in its first category
  options.guide_hours_before = 1;
  options.guide_hours_after = 3;
  catalog_fixture::CatalogFixture fixture(options);
  QTemporaryDir home;
  app::testing::useTemporaryHome(home);
  toolkit::testing::UiTestWindow window(QSize(1920, 1080));
  toolkit::WindowContext& ctx = window.context();
  app::Globals& g = app::globals(ctx);
  app::testing::openWindowStores(ctx, home);
  app::NativeWorker& worker = app::NativeWorker::instance(ctx);
  g.appConfigService().setSettingsDatabase(std::make_shared<app::WorkerSettingsDatabase>(worker));
  await(g.appConfigService().initialize(g.prefs), "settings");
  ctx.navigator().push(new QWidget, toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});

  app::catalog::CatalogWindow& layer = app::catalog::CatalogWindow::of(ctx);
  await(layer.service().initialize(g.prefs), "catalogue service");
  app::catalog::ProviderDetails d;
  d.name = "Fixture Panel";
  d.url = QString::fromStdString(fixture.panel().url);
  d.username = QString::fromStdString(fixture.panel().username);
  d.password = QString::fromStdString(fixture.panel().password);
  layer.service().putProvider(d);
  await(layer.service().saveProviderDetails(g.prefs), "providers saved");
  QStringList phases;
  auto sub = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { phases << p; });
  await(layer.startForProviders({{"Fixture Panel", d}}), "sync start");
  layer.bootstrap().initCatalogEventBridge();
  waitFor([&] { return phases.contains("fullReady"); }, "the sync", 600);
  const int port = await(app::LocalVodProxyManager::instance(ctx).ensureProxy(), "the local server");
  app::catalog::CatalogClient& client = app::catalog::CatalogClient::instance(ctx);
  const qint64 provider = await(client.getProviderId("Fixture Panel"), "provider id").value().value();
  auto top = [&] { return ctx.navigator().current()->name(); };

  std::vector<double> opened, saved, gets, puts;
  for (int round = 0; round < rounds; ++round) {
    app::FilterDialog::open(ctx, "Fixture Panel");
    auto* dialog = qobject_cast<app::FilterDialog*>(ctx.navigator().current()->content());
    if (!dialog) fail("no filter dialog");
    waitFor([&] { return dialog->loaded() && dialog->listNode()->hasFocus(); }, "the dialog");
    const app::catalog::CategorySummaryDto category = dialog->categories().front();

    const auto start = Clock::now();
    window.tap(Qt::Key_Right);
    app::ChannelFilterPage* page = nullptr;
    waitFor([&] {
      page = qobject_cast<app::ChannelFilterPage*>(ctx.navigator().current()->content());
      return page && page->loaded() && page->listNode()->hasFocus();
    }, "the channel list");
    window.root()->window()->repaint();
    opened.push_back(msSince(start));
    if (page->channels().size() != 1000) fail("the category does not list 1,000 channels");

    for (int i = 0; i < 1000; ++i) {
      window.tap(Qt::Key_Space);
      window.tap(Qt::Key_Down);
    }
    settle();
    window.tap(Qt::Key_Escape);  // back to the dialog
    settle();
    window.tap(Qt::Key_Escape);  // the save question
    settle();
    if (top() != "SaveChangesDialog") fail("no save question");
    QWidget* save = ctx.navigator().current()->content()->findChild<QWidget*>("Save");
    if (!save) fail("no Save button");
    const auto saving = Clock::now();
    QTest::mouseClick(save, Qt::LeftButton);
    waitFor([&] { return top() == "/"; }, "the save");
    saved.push_back(msSince(saving));
    settle();

    const QJsonObject filters = await(client.fetchFilters(app::catalog::ProviderId(provider)), "filters").value();
    const QString base = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port);
    puts.push_back(curl({"-X", "PUT", "-H", "Content-Type: application/json", "--data-binary",
                         QString::fromUtf8(QJsonDocument(filters).toJson(QJsonDocument::Compact)),
                         QStringLiteral("%1/filters?provider_id=%2").arg(base).arg(provider)}));
    gets.push_back(curl({QStringLiteral("%1/catalog/items?type=live&category_id=%2&limit=1000&offset=0&"
                                        "include_hidden=true&include_adult=true")
                             .arg(base)
                             .arg(category.id)}));
    std::printf("round %d: open %.2f ms (curl GET %.2f ms); save %.2f ms (curl PUT %.2f ms)\n", round + 1,
                opened.back(), gets.back(), saved.back(), puts.back());
  }
  std::printf("open to the painted, focused list: median %.2f ms; the items request by curl: median %.2f ms\n",
              median(opened), median(gets));
  std::printf("saving a 1,000-channel change: median %.2f ms; the PUT by curl: median %.2f ms\n", median(saved),
              median(puts));
  // Rounds alternate: the odd ones hide the 1,000 channels, the even ones show them again.
  std::vector<double> hideSave, hidePut, showSave, showPut;
  for (size_t i = 0; i < saved.size(); ++i) {
    (i % 2 == 0 ? hideSave : showSave).push_back(saved[i]);
    (i % 2 == 0 ? hidePut : showPut).push_back(puts[i]);
  }
  std::printf("  hiding 1,000: median %.2f ms vs PUT %.2f ms; showing them again: median %.2f ms vs PUT %.2f ms\n",
              median(hideSave), median(hidePut), median(showSave), median(showPut));
  std::printf("open_ms=%.4f curl_get_ms=%.4f save_ms=%.4f curl_put_ms=%.4f\n", median(opened), median(gets),
              median(saved), median(puts));
  await(app::LocalVodProxyManager::instance(ctx).dispose(), "dispose");
  return 0;
}

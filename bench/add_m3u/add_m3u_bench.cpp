// The add-M3U form from Save to browsable: a window with the real core (its
// worker, stores and local server in a private folder), the "/add_m3u" form
// filled with a name and a playlist URL, Save pressed, and the clock stopped
// when the window's catalogue client lists the provider's live categories
// holding every channel of the playlist. The window runs on the real clock,
// as the program's does. Prints the time and the channels listed, and the
// GUI thread's longest stall (a 5 ms timer's longest gap) on the way.
//
//   add_m3u_bench <playlist url> <expected channels> <work folder>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include "catalog/catalog_client.h"
#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "focus/focus_node.h"
#include "images/image_disk_cache.h"
#include "navigator/navigator.h"
#include "providers/provider_form.h"
#include "providers/provider_form_base.h"
#include "providers/provider_pages.h"
#include "services/local_vod_proxy_manager.h"
#include "state/globals.h"
#include "utils/db_paths.h"
#include "utils/preferences.h"
#include "window_context/window_context.h"
#include "worker/native_worker.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/zenthra.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Leaves through std::exit, so main's locals are not destroyed: the window, the context and the
// running timers get no orderly teardown on this path.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "add_m3u_bench: %s\n", what);
  std::exit(1);
}

// Runs the event loop until `done` holds or `seconds` pass.
template <typename Done>
bool runUntil(Done done, int seconds) {
  // The condition is tested before the deadline, so one that already holds returns true without
  // running any event. The deadline is only looked at between passes, so a handler that blocks can
  // overrun it.
  const auto end = SteadyClock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (SteadyClock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

template <typename F>
void await(const F& future, const char* what) {
  // hasError is reached only once the future is ready. A timeout and an error end the run with the
  // same message.
  if (!runUntil([&] { return future.isReady(); }, 120) || future.hasError()) fail(what);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: add_m3u_bench <playlist url> <expected channels> <work folder>\n");
    return 2;
  }
  const QString url = QString::fromLocal8Bit(argv[1]);
  // The count should be above zero: atoll also gives 0 for text that is no number, and the last
  // wait would then hold at once, as 0 >= 0.
  const qint64 expected = std::atoll(argv[2]);
  const QString work = QString::fromLocal8Bit(argv[3]);
  // Set before the application object and the core start, so that XDG folders looked up from here
  // on fall inside the work folder.
  qputenv("XDG_DATA_HOME", (work + "/data").toUtf8());
  qputenv("XDG_CACHE_HOME", (work + "/cache").toUtf8());
  QApplication application(argc, argv);
  zenthra::Zenthra::ensureInitialized();
  if (!zenthra::NativeCatalogParser::instance().initialize()) fail("the core's parser did not start");

  QWidget window;
  window.resize(1280, 720);
  auto* root = new QWidget(&window);
  root->setGeometry(0, 0, 1280, 720);
  // Held by pointer so that it can be destroyed by hand at the end, while the window and its child
  // root still exist.
  auto context = std::make_unique<toolkit::WindowContext>(
      root, toolkit::WindowContext::Options{nullptr, std::make_shared<toolkit::ImageDiskCache>(work + "/images"), false});
  toolkit::WindowContext& ctx = *context;
  window.show();

  // The stores as the program opens them at start.
  app::Globals& g = app::globals(ctx);
  g.prefs = app::Preferences::open(work + "/prefs.json");
  // Must finish before the lines below, which read the preferences back through the lookup to
  // derive the store paths.
  await(g.prefs->setString("cache_base_path", app::preferredCacheBasePath()), "preferences");
  const app::PreferenceLookup lookup = [prefs = g.prefs](const QString& key) { return prefs->getString(key); };
  const QString base = app::cacheBasePathFromPrefs(lookup);
  app::NativeWorkerPayload paths{
      {"epgDbPath", app::nativeEpgDbPathFromBase(base).value_or(QString())},
      {"contentDbPath", app::nativeContentDbPathFromPrefs(lookup).value_or(QString())},
      {"settingsDbPath", app::nativeSettingsDbPathFromSupportDir(app::applicationSupportDir()).value_or(QString())}};
  // Creates only the folder each path sits in, before the worker is told to open the stores: for
  // "/w/db/a.db" that is "/w/db".
  for (const auto& path : paths) QDir().mkpath(QFileInfo(path.toString()).path());
  app::NativeWorker& worker = app::NativeWorker::instance(ctx);
  await(worker.initialize(), "the worker");
  await(worker.execute(app::NativeWorkerAction::initStores, paths), "the stores");
  auto& layer = app::catalog::CatalogWindow::of(ctx);
  await(layer.service().initialize(g.prefs), "the catalogue service");
  app::registerProviderPages(ctx);
  // A blank page under the form. Once the form closes this is the current route again, and its
  // content is no ProviderForm.
  ctx.navigator().push(new QWidget(), toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});

  qint64 longestGap = 0;
  auto sinceTick = SteadyClock::now();
  QTimer ticker;
  ticker.setInterval(5);
  // Runs inside the processEvents calls of runUntil, on the GUI thread, so the shared variables
  // need no lock. An idle loop already reads about 5 ms; ticks at 100, 105 and 180 ms give 75.
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const auto now = SteadyClock::now();
    longestGap = std::max<qint64>(
        longestGap, std::chrono::duration_cast<std::chrono::milliseconds>(now - sinceTick).count());
    sinceTick = now;
  });

  const QString name = QStringLiteral("Bench Playlist");
  const auto start = SteadyClock::now();
  // Restarted with the main clock so that setup time is not counted as a stall. Opening and
  // filling the form are part of the measured time.
  sinceTick = start;
  ticker.start();
  if (!ctx.navigator().pushNamed(app::kAddM3uRoute)) fail("no add-M3U form");
  // Looks up the current route on each call instead of keeping a pointer, so null doubles as the
  // sign that the form has closed.
  auto form = [&]() -> app::ProviderForm* {
    toolkit::Route* route = ctx.navigator().current();
    return route ? qobject_cast<app::ProviderForm*>(route->content()) : nullptr;
  };
  if (!form()) fail("the form did not open");
  // Bound by reference, because the values must land in the form's own fields, where Save can find
  // them.
  for (app::ProviderFormField& field : *form()->fields()) {
    if (field.key == "name") field.value = name;
    if (field.key == "m3uUrl") field.value = url;
  }
  QWidget* save = form()->page()->button(QStringLiteral("Save"));
  if (!save) fail("no Save button");
  toolkit::FocusNode::nearest(save)->activate();
  if (!runUntil([&] { return form() == nullptr; }, 120)) fail("the form did not close after Save");
  const double savedAt = std::chrono::duration<double>(SteadyClock::now() - start).count();

  // Browsable: the client lists the provider's categories with every channel.
  app::catalog::CatalogClient& client = app::catalog::CatalogClient::instance(ctx);
  qint64 listed = 0;
  bool asking = false;
  // At most one request is in flight: a tick that finds one unanswered does nothing. A failed
  // answer clears the flag and leaves the count alone, so the next tick asks again.
  auto ask = [&] {
    if (asking) return;
    asking = true;
    client.getCategories(app::catalog::ContentType::Live, {})
        .then(nullptr, [&](const app::catalog::CatalogResult<QList<app::catalog::CategorySummaryDto>>& result) {
          asking = false;
          if (!result.isFailure()) {
            // Each answer's sum replaces the last one instead of adding to it. Categories of 300
            // and 200 channels under this name give 500, and other providers' categories are
            // skipped.
            qint64 sum = 0;
            for (const auto& category : result.value())
              if (category.providerName == name) sum += category.channelCount;
            listed = sum;
          }
        });
  };
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, ask);
  poll.start();
  // Asks at once, since the timer's first tick would come only after 20 ms.
  ask();
  if (!runUntil([&] { return listed >= expected; }, 600)) fail("the provider never became browsable");
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  ticker.stop();
  poll.stop();
  std::printf("seconds=%.3f form_closed_at=%.3f channels=%lld gui_stall_ms=%lld\n", seconds, savedAt,
              static_cast<long long>(listed), static_cast<long long>(longestGap));

  while (ctx.navigator().canPop()) ctx.navigator().pop();
  // Needs the context, so it comes before the reset. The wait's result is ignored because the
  // figures are already printed; after 30 s teardown goes on regardless.
  auto disposed = app::LocalVodProxyManager::instance(ctx).dispose();
  runUntil([&] { return disposed.isReady(); }, 30);
  context.reset();
  return 0;
}

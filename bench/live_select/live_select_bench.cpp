// Selecting a live channel to its first painted frame, beside cvlc on the
// same proxy URL. Ours is the window's whole path: VideoControl's launch on
// the real core (its proxy's live route, the fixture panel's channel), the
// channel client, the host's channel handler and VLCPlayer painting into
// memory; the clock stops at the first frame of the selected channel's
// colour. The peer is cvlc started on the URL our launch handed to the
// host, timed to its first saved picture. Before every run of either, the
// channel is restarted in the proxy: ours alternates between two channels
// (each launch a zap), and cvlc's channel is started again just before it.
// Median and p95 of RUNS (default 20); every wait is bounded.
#include <QApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "catalog/catalog_window.h"
#include "catalog_fixture.h"
#include "channel/method_channel_handler.h"
#include "channel/vlc_player_control.h"
#include "memory_video_host.h"
#include "messenger/in_process_messenger.h"
#include "playback/video_control.h"
#include "services/local_vod_proxy_manager.h"
#include "services/native_app_communication.h"
#include "services/worker_settings_database.h"
#include "state/app_config_service.h"
#include "state/globals.h"
#include "host_support/player/media_fixtures.h"
#include "support/vlc_player.h"
#include "utils/db_paths.h"
#include "utils/preferences.h"
#include "vlc_player.h"
#include "window_context/window_context.h"
#include "worker/native_worker.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/zenthra.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace orvel;

// Bounds the wait for our first frame; the cvlc wait below applies the same 30 seconds in its own
// loop.
constexpr auto kRunLimit = std::chrono::seconds(30);

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Nearest-rank quantile on a sorted copy, so the caller's run order stays as it was. With 20
// values, 0.5 gives index 9 and 0.95 index 18; with one value both give index 0. An empty list
// gives -1, and q must be above 0.
double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t at = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size()))) - 1;
  return values[std::min(at, values.size() - 1)];
}

// Never returning is what lets Await read the future's value straight after its check. std::exit
// does not unwind, so the destructors of main's locals do not run.
[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "live_select: %s\n", why.c_str());
  std::exit(1);
}

// Waits by running the calling thread's event loop in short slices, since the awaited results may
// be delivered through it; a plain sleep would hold them up. The condition is tested once more
// after the deadline, so one that came true in the last slice still counts.
bool Spin(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done() && Clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  return done();
}

// Gives the future's value or ends the program. The message tells a future that failed, with its
// error, from one that stayed unanswered for 120 seconds.
template <typename T>
T Await(const toolkit::Future<T>& future, const char* what) {
  if (!Spin([&] { return future.isReady(); }, std::chrono::seconds(120)) || !future.hasValue())
    Fail(std::string(what) + (future.hasError() ? ": " + future.error().message : ": no answer"));
  return future.value();
}

// Decoded video seldom returns the exact colour it was made from, hence the margin of 60 per
// component: against 255, a 200 passes and a 190 does not. Two colours that differ by more than
// 120 in some component can never both match one pixel.
bool Near(QRgb pixel, const catalog_fixture::Colour& colour) {
  const int r = static_cast<int>((colour.rgb >> 16) & 0xff), g = static_cast<int>((colour.rgb >> 8) & 0xff),
            b = static_cast<int>(colour.rgb & 0xff);
  return std::abs(qRed(pixel) - r) <= 60 && std::abs(qGreen(pixel) - g) <= 60 && std::abs(qBlue(pixel) - b) <= 60;
}

// The order matters: the cache base path is stored before the database paths are derived from it,
// their folders exist before the worker opens the stores, and the settings database is attached
// before the settings service initialises.
void OpenStores(toolkit::WindowContext& ctx, const QTemporaryDir& home) {
  app::Globals& g = app::globals(ctx);
  g.prefs = app::Preferences::open(home.filePath("prefs.json"));
  Await(g.prefs->setString("cache_base_path", app::preferredCacheBasePath()), "cache base path");
  const app::PreferenceLookup lookup = [prefs = g.prefs](const QString& key) { return prefs->getString(key); };
  const QString base = app::cacheBasePathFromPrefs(lookup);
  app::NativeWorkerPayload paths{
      {"epgDbPath", app::nativeEpgDbPathFromBase(base).value_or(QString())},
      {"contentDbPath", app::nativeContentDbPathFromPrefs(lookup).value_or(QString())},
      {"settingsDbPath", app::nativeSettingsDbPathFromSupportDir(app::applicationSupportDir()).value_or(QString())}};
  // The entries are database files, so only the folder above each is created.
  for (const auto& path : paths) std::filesystem::create_directories(std::filesystem::path(path.toString().toStdString()).parent_path());
  app::NativeWorker& worker = app::NativeWorker::instance(ctx);
  Await(worker.initialize(), "worker");
  Await(worker.execute(app::NativeWorkerAction::initStores, paths), "stores");
  app::AppConfigService& config = g.appConfigService();
  config.setSettingsDatabase(std::make_shared<app::WorkerSettingsDatabase>(worker));
  Await(config.initialize(g.prefs), "settings");
}

// Registers the fixture panel as the only provider added here, runs a real sync and returns once
// the summaries are loaded, so that the launches in main find a filled catalogue.
void SyncPanel(toolkit::WindowContext& ctx, const catalog_fixture::CatalogFixture& fixture) {
  app::catalog::CatalogWindow& layer = app::catalog::CatalogWindow::of(ctx);
  app::Globals& g = app::globals(ctx);
  Await(layer.service().initialize(g.prefs), "catalogue service");
  app::catalog::ProviderDetails d;
  d.name = "Fixture Panel";
  d.url = QString::fromStdString(fixture.panel().url);
  d.username = QString::fromStdString(fixture.panel().username);
  d.password = QString::fromStdString(fixture.panel().password);
  layer.service().putProvider(d);
  Await(layer.service().saveProviderDetails(g.prefs), "provider");
  QStringList phases;
  // Subscribed before the sync starts, so an early phase is not missed. The phases are collected
  // rather than compared as they arrive, so coreReady is found even if others follow it.
  auto sub = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { phases << p; });
  Await(layer.startForProviders({{"Fixture Panel", d}}), "sync start");
  layer.bootstrap().initCatalogEventBridge();
  if (!Spin([&] { return phases.contains("coreReady"); }, std::chrono::seconds(180))) Fail("the sync did not end");
  Await(layer.bootstrap().preloadCatalogSummaries(), "summaries");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  // A count that is zero, negative or not a number becomes one run, so the quantiles have a value
  // to work on.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  QTemporaryDir home;
  // Set before the core and the stores start, so that folders looked up through XDG from here on
  // fall inside the temporary home.
  qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
  qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
  zenthra::Zenthra::ensureInitialized();
  if (!zenthra::NativeCatalogParser::instance().initialize()) Fail("no catalogue parser");
  catalog_fixture::CatalogFixture fixture;

  // The host end: the channel handler over LibVLC painting into memory.
  player::MemoryVideoHost surface(QSize(1280, 720));
  auto vlc = std::make_unique<player::VLCPlayer>();
  if (!vlc->Initialize(&surface, player::testing::HeadlessVlcArgs())) Fail("VLCPlayer did not initialise");
  // Ownership moves to the control on the next line; this pointer is kept to reach the video
  // surface and relies on the control keeping the player alive.
  player::VLCPlayer* raw = vlc.get();
  channel::VlcPlayerControl control(std::move(vlc));
  // Joins the two halves in one process: the handler listens on the host end and the window's
  // client talks on the app end.
  toolkit::messaging::MessengerLink link;
  channel::HandlerLinks links;
  links.messenger = &link.host_end();
  links.player = &control;
  channel::MethodChannelHandler handler(std::move(links), true);

  // The window: real clock, real core.
  QWidget root;
  root.resize(1280, 720);
  QTemporaryDir images;
  toolkit::WindowContext ctx(&root, {nullptr, std::make_shared<toolkit::ImageDiskCache>(images.path()), false});
  OpenStores(ctx, home);
  app::NativeAppCommunication::Ports ports;
  // There is no screen to keep awake here, so both lock requests are answered at once with
  // success.
  ports.acquireScreenLock = [] { return toolkit::Future<bool>::ready(true); };
  ports.releaseScreenLock = [] { return toolkit::Future<bool>::ready(true); };
  app::NativeAppCommunication client(ctx, link.app_end(), ports);
  app::setNaCommModel(ctx, &client);
  SyncPanel(ctx, fixture);
  app::VideoControl& video = app::VideoControl::of(ctx);
  app::LocalVodProxyManager& proxy = app::LocalVodProxyManager::instance(ctx);

  // The runs alternate between the first two channels of this category, so it must hold at least
  // two.
  const auto& category = fixture.catalogue().providers.at(0).live.at(0);
  const auto& palette = catalog_fixture::live_palette();
  auto frames = raw->videoSurface()->frameBuffer();
  // Shared between the main loop and the frame handler, which may run on another thread. wanted is
  // an index into the palette, or -1 while nothing is being measured; paintedNs is the time of the
  // first match, or 0 while there is none.
  std::atomic<int> wanted{-1};
  std::atomic<int64_t> paintedNs{0};
  std::atomic<QRgb> lastPixel{0};
  // The direct connection runs the handler in the thread that emits the signal, so the time is
  // taken as the picture arrives and not when the main loop next serves its events.
  QObject::connect(
      frames.get(), &player::VideoFrameBuffer::frameReady, frames.get(),
      [&] {
        const QImage frame = frames->LatestFrame();  // also re-arms for the next picture
        if (!frame.isNull()) lastPixel = frame.pixel(frame.width() / 2, frame.height() / 2);
        const int colour = wanted.load();
        // Once a match is stamped, later frames of the same colour leave it alone, so the time
        // stays that of the first one.
        if (colour < 0 || paintedNs.load() != 0 || frame.isNull()) return;
        if (Near(frame.pixel(frame.width() / 2, frame.height() / 2), palette[static_cast<size_t>(colour)]))
          paintedNs = Clock::now().time_since_epoch().count();
      },
      Qt::DirectConnection);
  // Takes a picture once up front, which arms the signal for the first run as the handler does
  // after each later picture.
  frames->LatestFrame();

  // cvlc runs as an unprivileged user under root: its folder lies outside
  // the private home, open to it.
  QTemporaryDir vlcFolder;
  std::filesystem::permissions(vlcFolder.path().toStdString(), std::filesystem::perms::all);
  const std::string work = vlcFolder.filePath("vlc").toStdString();
  testing_support::prepare_vlc_home(work);
  std::vector<double> ours, theirs;
  for (int i = 0; i < runs; ++i) {
    // Neighbouring runs use different channels: 0, 1, 0, 1 and so on. The colour waited for is
    // therefore the new channel's, not that of the one played just before.
    const auto& record = category.channels.at(static_cast<size_t>(i % 2));
    app::catalog::XChannel channel;
    channel.name = QString::fromStdString(record.name);
    channel.streamId = record.stream_id;
    channel.categoryId = QString::fromStdString(category.id);

    // Clears the stop state that the previous run left behind, before the next launch.
    client.appLifecycleEvent = QString();
    paintedNs = 0;
    wanted = record.colour;
    const auto start = Clock::now();
    video.launchVideo("Fixture Panel", channel, channel.categoryId);
    if (!Spin([&] { return paintedNs.load() != 0; }, kRunLimit)) Fail("no frame of " + record.name + "'s colour; last picture's middle #" +
                                                    QString::number(lastPixel.load() & 0xffffff, 16).toStdString());
    // Uses the handler's own time stamp, read back on the same steady clock, so the polling
    // interval of Spin adds nothing to our figure.
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(paintedNs.load())) - start).count());
    // From here the handler ignores pictures until the next run sets a colour.
    wanted = -1;
    // Read before the player stops; it serves as the fallback if the restart returns no address.
    const QString url = app::globals(ctx).currentUrl();

    // Our player stops (no retry follows: the window is in its stop state);
    // the channel starts again in the proxy; cvlc opens the same URL.
    client.appLifecycleEvent = QStringLiteral("stop");
    control.StopInternal();
    // A condition that is never true makes this a plain 300 ms pause that still serves events, so
    // the stop can settle before the peer's clock starts.
    Spin([] { return false; }, std::chrono::milliseconds(300));
    // Started before the restart, so cvlc's time includes preparing the channel in the proxy, just
    // as ours counts from the call to launchVideo.
    const auto peerStart = Clock::now();
    const auto restarted = Await(proxy.prepareLiveStream(record.stream_id, "Fixture Panel",
                                                         QString::fromStdString(fixture.live_url("Fixture Panel", record.stream_id))),
                                 "channel restart");
    const std::string local = (restarted && !restarted->isEmpty() ? *restarted : url).toStdString();
    {
      // Each run has its own folder, so pictures saved by an earlier one are not counted. The
      // block ends the peer before the next launch.
      testing_support::VlcFramePlayer peer(work + "/run" + std::to_string(i), local, 1000000);
      while (peer.frames() == 0) {
        if (MsSince(peerStart) > 30000) Fail("no cvlc picture from " + local + "\n" + peer.log().substr(0, 3000));
        // Events are still served while waiting for cvlc. The 2 ms sleep sets how finely its first
        // picture is timed.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(2000);
      }
      theirs.push_back(MsSince(peerStart));
    }
    // Progress goes to stderr, apart from the summary printed on stdout.
    std::fprintf(stderr, "run %2d  %-22s ours %7.1f ms  cvlc %7.1f ms\n", i + 1, record.name.c_str(), ours.back(),
                 theirs.back());
  }
  control.StopInternal();
  const double om = Quantile(ours, 0.5), op = Quantile(ours, 0.95);
  const double tm = Quantile(theirs, 0.5), tp = Quantile(theirs, 0.95);
  std::printf("Live channel selected to its first painted frame, %d runs (ms)\n", runs);
  std::printf("%-40s median %8.1f   p95 %8.1f\n", "ours: launchVideo to the first frame", om, op);
  std::printf("%-40s median %8.1f   p95 %8.1f\n", "cvlc on the same proxy URL", tm, tp);
  // Below 1 means ours was quicker: 400 ms against 800 ms prints 0.50. A peer time that is not
  // positive prints 0.00 instead of dividing by it.
  std::printf("ratio ours / cvlc: median %.2f   p95 %.2f\n", tm > 0 ? om / tm : 0.0, tp > 0 ? op / tp : 0.0);
  return 0;
}

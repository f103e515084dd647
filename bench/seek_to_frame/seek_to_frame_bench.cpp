// A VOD seek to the first frame shown at the target, side by side: the UI's
// `seekTo` on its channel client, through the host's channel handler and
// VLCPlayer (frames in memory), against a LibVLC player of its own doing
// set_time alone, on the same 90 s file with the same options. The part of
// ours spent before the host receives the seek (the 100 ms debounce and the
// playing/position queries) is reported apart. Runs interleaved.
#include <vlc/vlc.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "channel/method_channel_handler.h"
#include "channel/vlc_player_control.h"
#include "libvlc_seek_floor.h"
#include "memory_video_host.h"
#include "messenger/in_process_messenger.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "host_support/player/media_fixtures.h"
#include "vlc_player.h"
#include "window_context/window_context.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace orvel;

// Works on its own copy, so the caller's order is kept. An even count gives the mean of the two
// middle values, so {10, 20, 30, 40} yields 25, and an empty list yields -1.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? -1 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The real player with the moment the seek reached it noted.
class TimedControl : public channel::PlayerControl {
 public:
  // `inner` is held by reference and must outlive the wrapper; main declares `real` before
  // `timed`, so it is destroyed after it.
  explicit TimedControl(channel::PlayerControl& inner) : inner_(inner) {}
  // Ticks of Clock since its epoch, with 0 standing for no seek yet. main clears it before each
  // run and later turns it back into a time point.
  std::atomic<int64_t> seekArrivedNs{0};

  bool SeekTo(int64_t positionMs) override {
    // Stamped before the call is passed on, so the time the player itself takes falls on the
    // host's side of the split. A second seek in the same run would overwrite the stamp.
    seekArrivedNs = Clock::now().time_since_epoch().count();
    return inner_.SeekTo(positionMs);
  }
  bool SetMedia(const channel::MediaRequest& r) override { return inner_.SetMedia(r); }
  bool HasMedia() const override { return inner_.HasMedia(); }
  void Play() override { inner_.Play(); }
  void Pause() override { inner_.Pause(); }
  void StopInternal() override { inner_.StopInternal(); }
  bool IsPlaying() const override { return inner_.IsPlaying(); }
  int64_t GetTime() const override { return inner_.GetTime(); }
  int64_t GetLength() const override { return inner_.GetLength(); }
  void Resize(int x, int y, int w, int h) override { inner_.Resize(x, y, w, h); }
  void EnsureZOrder() override { inner_.EnsureZOrder(); }
  std::vector<channel::TrackDescription> AudioTracks() const override { return inner_.AudioTracks(); }
  std::vector<channel::TrackDescription> SubtitleTracks() const override { return inner_.SubtitleTracks(); }
  bool SetSpu(int id) override { return inner_.SetSpu(id); }
  bool SetAudioTrack(int id) override { return inner_.SetAudioTrack(id); }
  void SetVolume(int level) override { inner_.SetVolume(level); }
  int GetVolume() const override { return inner_.GetVolume(); }
  bool EnableMultiView() override { return inner_.EnableMultiView(); }
  bool DisableMultiView() override { return inner_.DisableMultiView(); }
  bool IsMultiViewEnabled() const override { return inner_.IsMultiViewEnabled(); }
  size_t MultiViewTileCount() const override { return inner_.MultiViewTileCount(); }
  bool MvAddStream(const std::string& u, const std::string& n) override { return inner_.MvAddStream(u, n); }
  bool MvReplaceActive(const std::string& u, const std::string& n) override { return inner_.MvReplaceActive(u, n); }
  void SetActiveIndexSafe(int i) override { inner_.SetActiveIndexSafe(i); }
  void UpdateActiveAudio() override { inner_.UpdateActiveAudio(); }
  bool MvRemoveActive() override { return inner_.MvRemoveActive(); }
  bool MvSwapTiles(int f, int t) override { return inner_.MvSwapTiles(f, t); }
  bool MvPromoteActiveAndExit() override { return inner_.MvPromoteActiveAndExit(); }
  bool MvEnterFullscreen() override { return inner_.MvEnterFullscreen(); }
  bool MvExitFullscreen() override { return inner_.MvExitFullscreen(); }
  bool MvSetStreamVolume(int index, double volume) override { return inner_.MvSetStreamVolume(index, volume); }
  // The callback goes to the wrapped player, so its events reach the receiver without passing
  // through this class.
  void SetEventCallback(EventCallback c) override { inner_.SetEventCallback(std::move(c)); }

 private:
  channel::PlayerControl& inner_;
};

// Keeps the Qt event loop turning until `done` holds or the limit passes. The condition is checked
// once more at the end, so one that comes true during the last pass still counts as met.
bool Spin(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done() && Clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Keeps the wait from taking a whole core away from the decoders. The reported times come from
    // stamps taken in the callbacks, so this pause does not add to them.
    QThread::usleep(200);
  }
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  // Text that is not a number reads as 0 and is raised to 1, so at least one seek is run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string path = player::testing::LongTsFixture();

  // Declared before the player, which is given its address, so the host is destroyed later than
  // the player.
  player::MemoryVideoHost host(QSize(1280, 720));
  auto vlc = std::make_unique<player::VLCPlayer>();
  if (!vlc->Initialize(&host, player::testing::HeadlessVlcArgs())) {
    std::fprintf(stderr, "VLCPlayer did not initialise\n");
    return 1;
  }
  // Taken before the move below empties `vlc`; the frame callback and the surface lookup need the
  // player itself, not the control around it.
  player::VLCPlayer* raw = vlc.get();
  channel::VlcPlayerControl real(std::move(vlc));
  TimedControl timed(real);
  toolkit::messaging::MessengerLink link;
  channel::HandlerLinks links;
  links.messenger = &link.host_end();
  // The handler gets the timing wrapper instead of `real`; otherwise a seek coming over the link
  // would leave no arrival stamp.
  links.player = &timed;
  channel::MethodChannelHandler handler(std::move(links), true);
  QWidget root;
  QTemporaryDir images;
  toolkit::WindowContext context(&root, {nullptr, std::make_shared<toolkit::ImageDiskCache>(images.path()), false});
  app::NativeAppCommunication::Ports ports;
  app::NativeAppCommunication client(context, link.app_end(), ports);
  app::Globals& g = app::globals(context);
  g.playbackService().isLiveStream = false;
  g.playbackService().url = QString::fromStdString(path);
  client.setMedia(g.playbackService().url);
  // The seeks start from a player that is already playing, so opening the file is not counted in
  // the first one.
  if (!Spin([&] { return client.isPlayingNotifier.value(); }, std::chrono::seconds(30))) {
    std::fprintf(stderr, "the channel's player did not start\n");
    return 1;
  }
  auto frames = raw->videoSurface()->frameBuffer();
  // -1 means that no seek is being measured, and the frame callback then ignores the pictures it
  // is told about.
  std::atomic<long long> target{-1};
  // Holds the stamp of the first matching picture; 0 means none yet, and later pictures leave a
  // set value alone.
  std::atomic<int64_t> shownNs{0};
  // The direct connection runs the callback on the thread that emits the signal, so the stamp does
  // not wait for the main event loop. That is why the values shared with main are atomic.
  QObject::connect(
      frames.get(), &player::VideoFrameBuffer::frameReady, frames.get(),
      [&] {
        const long long t = target.load();
        if (t >= 0 && shownNs.load() == 0) {
          const long long now = libvlc_media_player_get_time(raw->mediaPlayer());
          // A picture counts when the player's clock lies from 500 ms before the target to 2000 ms
          // after it: for 20000 that is 19500 to 22000. Pictures left over from the old position
          // fall outside.
          if (now >= t - 500 && now <= t + 2000) shownNs = Clock::now().time_since_epoch().count();
        }
        frames->LatestFrame();  // re-arm for the next picture
      },
      Qt::DirectConnection);
  // Arms the signal by hand for the first picture; after that the callback does it each time.
  frames->LatestFrame();

  const std::vector<std::string> options = {":no-video-title-show", ":network-caching=5000"};
  std::vector<std::string> floorArgs = {"--intf=dummy", "--no-video-title-show", "--http-reconnect", "--no-xlib"};
  for (const auto& a : player::testing::HeadlessVlcArgs()) floorArgs.push_back(a);
  bench::LibVlcSeekFloor floor(floorArgs, path, options);
  if (!floor.started()) {
    std::fprintf(stderr, "the floor's player did not start\n");
    return 1;
  }

  std::vector<double> ours, beforeHost, theirs;
  int failures = 0;
  // Neighbouring targets, the wrap from last to first included, lie 25 to 65 s apart, far more
  // than the window accepted above, so the old position is not taken for the new one. Run 7 starts
  // again at 20000.
  const long long targets[] = {20000, 60000, 35000, 75000, 10000, 50000};
  for (int i = 0; i < runs; ++i) {
    const long long t = targets[i % 6];
    // The stamps are cleared before the target is set, because setting it opens the callback; the
    // other way round, this line could wipe out a stamp just taken.
    shownNs = 0;
    timed.seekArrivedNs = 0;
    target = t;
    const auto start = Clock::now();
    client.seekTo(t);
    const bool shown = Spin([&] { return shownNs.load() != 0; }, std::chrono::seconds(20));
    // Closes the callback again, so our player, which plays on during the floor's seek, stamps
    // nothing.
    target = -1;
    // Run even when our seek failed, so both players go through the same sequence of positions.
    const double floorMs = floor.SeekMs(t);
    // A run that failed on either side is dropped from all three lists, so the medians compare the
    // same seeks.
    if (!shown || floorMs < 0) {
      ++failures;
      continue;
    }
    // Converts a stamp to milliseconds after `start`. With nanosecond ticks, a stamp 250000000
    // ticks after it gives 250.0.
    auto since = [&](int64_t ns) {
      return std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(ns)) - start).count();
    };
    ours.push_back(since(shownNs.load()));
    beforeHost.push_back(since(timed.seekArrivedNs.load()));
    theirs.push_back(floorMs);
    Spin([] { return false; }, std::chrono::seconds(0));
  }
  const double mo = Median(ours), mb = Median(beforeHost), mf = Median(theirs);
  std::printf("Seek to the first frame at the target, median of %d seeks (ms)\n", runs);
  std::printf("%-28s %10.1f\n", "seekTo, whole", mo);
  std::printf("%-28s %10.1f\n", "  of it before the host", mb);
  // A difference of two medians, not the median of the differences: 400 whole and 110 before the
  // host print as 290.
  std::printf("%-28s %10.1f\n", "  of it from the host on", mo - mb);
  std::printf("%-28s %10.1f\n", "LibVLC set_time alone", mf);
  // With no successful run the floor's median is -1, and the ratio is printed as 0.00.
  std::printf("ratio (from the host on / LibVLC) %.2f\n", mf > 0 ? (mo - mb) / mf : 0.0);
  if (failures) std::printf("%d seeks without a frame at the target within 20 s\n", failures);
  return failures ? 1 : 0;
}

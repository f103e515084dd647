// SetMedia to first frame, side by side: VLCPlayer against the minimal LibVLC
// floor, on an MP4 and a TS that ffmpeg makes here, runs interleaved so that
// both see the same machine. Prints the medians and the ratio.
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "memory_video_host.h"
#include "minimal_libvlc_floor.h"
#include "host_support/player/media_fixtures.h"
#include "vlc_player.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace orvel::player;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n == 0 ? -1 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The player's own instance arguments followed by the headless ones.
std::vector<std::string> FloorInstanceArgs() {
  std::vector<std::string> args = {"--intf=dummy", "--no-video-title-show", "--http-reconnect",
                                   "--no-xlib"};
  for (const auto& a : testing::HeadlessVlcArgs()) args.push_back(a);
  return args;
}

double PlayerTimeToFirstFrame(VLCPlayer& player, const std::string& path) {
  auto frames = player.videoSurface()->frameBuffer();
  player.StopInternal(true);
  std::atomic<bool> shown{false};
  std::atomic<int64_t> shownAtNs{0};
  // Direct: recorded on LibVLC's thread at the display callback, like the floor.
  auto connection = QObject::connect(
      frames.get(), &VideoFrameBuffer::frameReady, frames.get(),
      [&] {
        if (!shown.exchange(true)) shownAtNs = Clock::now().time_since_epoch().count();
      },
      Qt::DirectConnection);
  frames->LatestFrame();  // re-arm the notification
  auto start = Clock::now();
  bool ok = player.SetMedia(path, "bench", 5000, 0, false, false, false);
  auto deadline = start + std::chrono::seconds(20);
  while (ok && !shown && Clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  QObject::disconnect(connection);
  if (!shown) return -1;
  return std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(shownAtNs.load())) - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const std::vector<std::string> options = {":no-video-title-show", ":network-caching=5000"};

  MemoryVideoHost host(QSize(1280, 720));
  VLCPlayer player;
  if (!player.Initialize(&host, testing::HeadlessVlcArgs())) {
    std::fprintf(stderr, "VLCPlayer did not initialise\n");
    return 1;
  }
  bench::MinimalLibVlcFloor floor(FloorInstanceArgs());

  std::printf("SetMedia to first frame, median of %d runs (ms)\n", runs);
  std::printf("%-6s %12s %12s %8s\n", "media", "VLCPlayer", "floor", "ratio");
  int failures = 0;
  for (auto [name, path] : {std::pair{"MP4", testing::Mp4Fixture()}, std::pair{"TS", testing::TsFixture()}}) {
    std::vector<double> ours, theirs;
    // One warm-up each, so that plug-in loading is not in the first sample.
    PlayerTimeToFirstFrame(player, path);
    floor.TimeToFirstFrameMs(path, options);
    for (int i = 0; i < runs; ++i) {
      double a = PlayerTimeToFirstFrame(player, path);
      double b = floor.TimeToFirstFrameMs(path, options);
      if (a < 0 || b < 0) {
        ++failures;
        continue;
      }
      ours.push_back(a);
      theirs.push_back(b);
    }
    double mo = Median(ours), mf = Median(theirs);
    std::printf("%-6s %12.1f %12.1f %8.2f\n", name, mo, mf, mf > 0 ? mo / mf : 0.0);
  }
  player.StopInternal(true);
  if (failures) std::printf("%d runs without a first frame within 20 s\n", failures);
  return failures ? 1 : 0;
}

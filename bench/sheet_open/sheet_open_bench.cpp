// Down on a playing live channel to the first painted frame of the full live
// sheet (the key through the window's focus manager, the sheet built from the
// factory, then a synchronous repaint of the whole window), beside a bare
// synchronous repaint of the same window with the sheet closed. The home
// shell is the real one on the offscreen platform, its host and player
// recorded, a channel history in the strip (50 entries, its most, unless
// told otherwise).
//
// sheet_open_bench [opens-per-round] [rounds] [history entries]
// Prints one line per round and the medians: "open_ms=... repaint_ms=...".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QTemporaryDir>

#include "bottom_sheet/bottom_sheet_factory.h"
#include "bottom_sheet/sheet_playback_ports.h"
#include "ui_support/shell_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

app::catalog::XChannel channelOf(int64_t id) {
  app::catalog::XChannel c;
  c.streamId = id;
  c.name = QString("Channel %1").arg(id);
  c.epgChannelId = QString("ch%1.epg").arg(id);
  c.tvArchive = 1;
  c.tvArchiveDuration = 3;
  return c;
}

// The shell fixture of the screen tests, run outside a test.
class SheetOpenBench : public app::testing::ShellFixture {
 public:
  void TestBody() override {}

  bool start(int entries) {
    window = std::make_unique<toolkit::testing::UiTestWindow>(QSize(1920, 1080));
    app::fillScreenPorts(context());  // as the window's start fills them
    screens.bottomSheet = app::BottomSheetFactory::create;
    screens.bottomSheetKey = app::BottomSheetFactory::keyFor;
    SetUp();
    if (!shell) return false;
    auto& g = app::globals(context());
    g.prefs = app::Preferences::open(dir.filePath("prefs.json"));
    g.setCurrentProviderName("Provider A");
    for (int i = 1; i <= entries; ++i) history.push_back({"Provider A", "1", i, channelOf(i)});
    app::sheetPlaybackPorts(context()).channelHistory = [this] { return history; };
    app::catalog::XStream stream;
    stream.streamId = "20";
    stream.streamType = "live";
    stream.name = "Channel 20";
    g.currentStream = stream;
    g.playbackService().url = "http://127.0.0.1/live/1/20";
    g.playbackService().isLiveStream = true;
    playback.play(g.playbackService().url, true);
    host.client()->isStoppedNotifier.setValue(false);
    settle();
    return true;
  }
  void stop() { TearDown(); }

  QWidget* top() { return window->root()->window(); }
  bool sheetOpen() {
    return shell->bsState().isOpen() && shell->bsState().fullSize() && shell->sheetWidget() &&
           shell->sheetWidget()->isVisible();
  }

  double bareRepaint() {
    const auto start = Clock::now();
    top()->repaint();
    return msSince(start);
  }

  // Down to the first frame that paints the sheet; -1 when it did not open.
  double open() {
    const auto start = Clock::now();
    window->tap(Qt::Key_Down);
    for (int i = 0; i < 50 && !sheetOpen(); ++i) QCoreApplication::processEvents();
    if (!sheetOpen()) return -1;
    top()->repaint();
    return msSince(start);
  }

  void close() {
    shell->closeBottomSheet();
    settle();
    advance(20);
  }

  QTemporaryDir dir;
  QList<app::catalog::XChannelHistory> history;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int opens = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int entries = argc > 3 ? std::max(2, std::atoi(argv[3])) : 50;

  SheetOpenBench bench;
  std::printf("channel history: %d entries\n", entries);
  if (!bench.start(entries)) {
    std::fprintf(stderr, "the home shell did not mount\n");
    return 1;
  }
  std::vector<double> open_medians, repaint_medians;
  int failures = 0;
  for (int round = 1; round <= rounds; ++round) {
    std::vector<double> opened, repainted;
    for (int i = 0; i < opens; ++i) {
      repainted.push_back(bench.bareRepaint());
      const double ms = bench.open();
      if (ms < 0) {
        ++failures;
      } else {
        opened.push_back(ms);
      }
      bench.close();
    }
    std::printf("round %d: Down to the sheet's first frame median %.3f ms; bare repaint median %.3f ms (%zu opens)\n",
                round, median(opened), median(repainted), opened.size());
    open_medians.push_back(median(opened));
    repaint_medians.push_back(median(repainted));
  }
  bench.stop();
  if (failures > 0) {
    std::fprintf(stderr, "the sheet did not open %d times\n", failures);
    return 1;
  }
  std::printf("open_ms=%.4f repaint_ms=%.4f\n", median(open_medians), median(repaint_medians));
  return 0;
}

// The free-streams preview of one playlist, from the page's opening to its
// first rows painted: a window on the real clock, the preview page pushed
// over a playlist URL (fetched through the UI's HTTP client, parsed off the
// GUI thread), and the clock stopped when the channel list has painted its
// rows. Then `keys` Down presses go through the window's focus manager,
// each followed by the repaint it causes. Prints the opening time, the
// channels, the GUI thread's longest stall (a 5 ms timer's longest gap)
// while opening, and the median and 95th-percentile time per Down step.
//
//   free_streams_preview_bench <playlist url> <expected channels> <work folder> [keys]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "free_streams/free_streams_preview_page.h"
#include "images/image_disk_cache.h"
#include "navigator/navigator.h"
#include "lists/positioned_list.h"
#include "window_context/window_context.h"
#include "zenthra/zenthra.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "free_streams_preview_bench: %s\n", what);
  std::exit(1);
}

template <typename Done>
bool runUntil(Done done, int seconds) {
  const auto end = SteadyClock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (SteadyClock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Notes the first paint of the list once it holds rows.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* list) : list_(list) { list->installEventFilter(this); }
  bool painted = false;
  SteadyClock::time_point at;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == list_ && event->type() == QEvent::Paint && !painted && list_->isVisible()) {
      // The stop comes once this paint has run, from the next turn of the loop.
      QTimer::singleShot(0, this, [this] {
        if (painted) return;
        painted = true;
        at = SteadyClock::now();
      });
    }
    return false;
  }

 private:
  QWidget* list_;
};

double msBetween(SteadyClock::time_point a, SteadyClock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: free_streams_preview_bench <playlist url> <expected channels> <work folder> [keys]\n");
    return 2;
  }
  const QString url = QString::fromLocal8Bit(argv[1]);
  const qint64 expected = std::atoll(argv[2]);
  const QString work = QString::fromLocal8Bit(argv[3]);
  const int keys = argc > 4 ? std::atoi(argv[4]) : 300;
  qputenv("XDG_DATA_HOME", (work + "/data").toUtf8());
  qputenv("XDG_CACHE_HOME", (work + "/cache").toUtf8());
  QApplication application(argc, argv);
  zenthra::Zenthra::ensureInitialized();

  QWidget window;
  window.resize(1280, 720);
  auto* root = new QWidget(&window);
  root->setGeometry(0, 0, 1280, 720);
  auto context = std::make_unique<toolkit::WindowContext>(
      root, toolkit::WindowContext::Options{nullptr, std::make_shared<toolkit::ImageDiskCache>(work + "/images"), false});
  toolkit::WindowContext& ctx = *context;
  window.show();
  ctx.navigator().push(new QWidget(), toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});
  application.processEvents();

  qint64 longestGap = 0;
  auto sinceTick = SteadyClock::now();
  QTimer ticker;
  ticker.setInterval(5);
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const auto now = SteadyClock::now();
    longestGap = std::max<qint64>(longestGap,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(now - sinceTick).count());
    sinceTick = now;
  });

  app::free_streams::PlaylistView view;
  view.playlist.fileName = QStringLiteral("bench.m3u");
  view.playlist.displayTitle = QStringLiteral("Bench");
  view.playlist.downloadUrl = url;
  view.languageName = QStringLiteral("English");

  const auto start = SteadyClock::now();
  sinceTick = start;
  ticker.start();
  auto* page = new app::free_streams::FreeStreamsPreviewPage(ctx, view);
  PaintWatch watch(page->list());
  ctx.navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, "/free_streams/preview"});
  if (!runUntil([&] { return watch.painted || !page->errorText().isEmpty(); }, 120)) fail("no rows painted");
  if (!page->errorText().isEmpty()) fail("the preview failed");
  ticker.stop();
  const double openMs = msBetween(start, watch.at);
  if (page->entries().size() != expected) {
    std::fprintf(stderr, "free_streams_preview_bench: %lld channels, expected %lld\n",
                 static_cast<long long>(page->entries().size()), static_cast<long long>(expected));
    return 1;
  }

  // Scrolling: one Down at a time, through the window's focus manager, each
  // step timed to the end of the repaint it causes (the scroll animation's
  // later frames come with the next keys, as they do at a user's pace).
  std::vector<double> steps;
  steps.reserve(static_cast<size_t>(keys));
  for (int i = 0; i < keys; ++i) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : page;
    const auto before = SteadyClock::now();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    page->list()->repaint();
    steps.push_back(msBetween(before, SteadyClock::now()));
    application.processEvents();
  }
  // The first Down may leave the save card for the first row.
  if (page->selectedIndex() < std::min<qint64>(keys, expected) - 1) {
    std::fprintf(stderr, "free_streams_preview_bench: Down moved to %d of %d\n", page->selectedIndex(), keys);
    return 1;
  }
  std::sort(steps.begin(), steps.end());
  std::printf("open_ms=%.1f channels=%lld gui_stall_ms=%lld step_median_ms=%.3f step_p95_ms=%.3f\n", openMs,
              static_cast<long long>(page->entries().size()), static_cast<long long>(longestGap),
              steps.empty() ? 0.0 : steps[steps.size() / 2], steps.empty() ? 0.0 : steps[steps.size() * 95 / 100]);
  return 0;
}

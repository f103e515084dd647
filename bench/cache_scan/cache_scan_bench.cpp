// The cache page's scan of a tree of N files in 100 folders: its walk run
// off the GUI thread as the page runs it, while a 5 ms GUI-thread timer
// measures the longest gap between its ticks (the GUI thread's longest
// stall during the scan); then the same timer runs as long again with no
// scan, for the stall the machine's load alone gives. Prints the counts,
// the scan's wall time and both stalls. Usage: cache_scan_bench <tree folder> (the tree is made by `run`).
#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "debug/cache_folder_scan.h"
#include "zenthra/off_gui.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: cache_scan_bench <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QElapsedTimer wall;
  QElapsedTimer sinceTick;
  qint64 longestGap = 0;
  QTimer ticker;
  ticker.setInterval(5);
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, sinceTick.restart());
  });
  app::CacheFolderReport report;
  bool done = false;
  qint64 scanMs = 0;
  qint64 scanGap = 0;
  QTimer::singleShot(0, [&] {
    sinceTick.start();
    ticker.start();
    wall.start();
    zenthra::runOffGui([folder] { return app::scanCacheFolder("bench", folder); })
        .then(nullptr, [&](const app::CacheFolderReport& r) {
          report = r;
          done = true;
          scanMs = wall.elapsed();
          scanGap = std::max(longestGap, sinceTick.elapsed());
          // The same timer as long again with nothing to do: the stall a
          // loaded machine gives any thread, beside the scan's.
          longestGap = 0;
          sinceTick.restart();
          QTimer::singleShot(std::max<qint64>(scanMs, 200), [&] {
            longestGap = std::max(longestGap, sinceTick.elapsed());
            app.quit();
          });
        });
  });
  app.exec();
  if (!done) return 1;
  std::printf("files=%lld folders=%lld bytes=%lld scan_ms=%lld gui_stall_ms=%lld idle_stall_ms=%lld\n",
              static_cast<long long>(report.files), static_cast<long long>(report.folders),
              static_cast<long long>(report.bytes), static_cast<long long>(scanMs), static_cast<long long>(scanGap),
              static_cast<long long>(longestGap));
  return 0;
}

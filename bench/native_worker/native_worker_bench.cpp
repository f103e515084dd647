// Round-trip latency of small store requests through a window's background
// worker (GUI thread -> worker thread -> store -> reply posted back to the
// GUI loop) beside the same store calls made directly on one thread, in one
// process on the same database file.
//
// native_worker_bench [requests] [rounds]
// Prints one line per round and, last, the medians over the rounds:
// "worker_p50_us=... worker_p99_us=... direct_p50_us=... direct_p99_us=...".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include "worker/native_worker.h"
#include "zenthra/settings_store.h"
#include "zenthra/zenthra.h"

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// Sends `count` requests one after another, each when the previous reply
// arrived, and returns the round trip of each in microseconds.
std::vector<double> throughWorker(app::NativeWorker& worker, int count) {
  std::vector<double> latencies;
  latencies.reserve(static_cast<size_t>(count));
  QEventLoop loop;
  std::function<void()> next;
  bool failed = false;
  next = [&] {
    if (static_cast<int>(latencies.size()) == count || failed) {
      loop.quit();
      return;
    }
    const auto sent = Clock::now();
    worker.execute(app::NativeWorkerAction::settingsGet, {{"key", "theme"}, {"defaultValue", ""}})
        .then(
            nullptr,
            [&, sent](const QVariant&) {
              latencies.push_back(Micros(Clock::now() - sent).count());
              next();
            },
            [&](const toolkit::FutureError& error) {
              std::fprintf(stderr, "request failed: %s\n", error.message.c_str());
              failed = true;
              loop.quit();
            });
  };
  next();
  loop.exec();
  if (failed) std::exit(1);
  return latencies;
}

std::vector<double> direct(zenthra::SettingsStore& store, int count) {
  std::vector<double> latencies;
  latencies.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto sent = Clock::now();
    const QString value = store.get("theme", "");
    latencies.push_back(Micros(Clock::now() - sent).count());
    if (value.isEmpty()) std::exit(1);
  }
  return latencies;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int requests = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  QTemporaryDir dir;
  const QString settingsPath = dir.filePath("settings_native_v2.sqlite");
  zenthra::Zenthra::initialize();
  zenthra::SettingsStore store(settingsPath);
  store.set("theme", "dark");

  app::NativeWorker worker(app::NativeWorker::Options{});
  bool opened = false;
  QEventLoop loop;
  worker.execute(app::NativeWorkerAction::initStores, {{"settingsDbPath", settingsPath}})
      .then(
          nullptr, [&](const QVariant&) { opened = true; loop.quit(); },
          [&](const toolkit::FutureError& error) {
            std::fprintf(stderr, "initStores failed: %s\n", error.message.c_str());
            loop.quit();
          });
  loop.exec();
  if (!opened) return 1;

  throughWorker(worker, requests / 10);  // warm-up
  direct(store, requests / 10);
  std::vector<double> wp50, wp99, dp50, dp99;
  for (int round = 0; round < rounds; ++round) {
    const auto viaWorker = throughWorker(worker, requests);
    const auto onThread = direct(store, requests);
    wp50.push_back(percentile(viaWorker, 0.50));
    wp99.push_back(percentile(viaWorker, 0.99));
    dp50.push_back(percentile(onThread, 0.50));
    dp99.push_back(percentile(onThread, 0.99));
    std::printf("round %d: worker p50 %.1f us p99 %.1f us | direct p50 %.1f us p99 %.1f us\n", round + 1, wp50.back(),
                wp99.back(), dp50.back(), dp99.back());
  }
  std::printf("worker_p50_us=%.1f worker_p99_us=%.1f direct_p50_us=%.1f direct_p99_us=%.1f\n", median(wp50),
              median(wp99), median(dp50), median(dp99));
  return 0;
}

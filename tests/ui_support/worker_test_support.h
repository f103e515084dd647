#pragma once
// Shared pieces of the worker's tests: a worker on a fake clock in a private
// temporary folder, waiting for futures on the GUI loop, a gate that holds
// the worker thread, and the lines the UI log received.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <QStringList>
#include <QTemporaryDir>

#include "clock/clock.h"
#include "future/future.h"
#include "support/event_loop_wait.h"
#include "utils/logger.h"
#include "ui_support/expect_future.h"
#include "worker/native_worker.h"

namespace app::testing {

template <typename T>
const toolkit::Future<T>& settled(const toolkit::Future<T>& future) {
  EXPECT_TRUE(toolkit::testing::run_until([&] { return future.isReady(); }, 60000));
  return future;
}

template <typename T>
std::string errorOf(const toolkit::Future<T>& future) {
  settled(future);
  return future.hasError() ? future.error().message : std::string("<no error>");
}

// Holds a worker thread until opened; `open(true)` makes the held call throw.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    --waiting_;
    if (throwOnce_) {
      throwOnce_ = false;
      throw std::runtime_error("worker crashed");
    }
  }
  void open(bool throwOnce = false) {
    std::lock_guard lock(mutex_);
    open_ = true;
    throwOnce_ = throwOnce;
    changed_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  // True once a thread waits at the gate (polled from the GUI loop).
  bool held() {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
  bool throwOnce_ = false;
};

// Records the UI log's lines while it lives. The state is shared with the
// observer, so a line logged by a worker thread that outlives the capture
// lands in memory that still exists.
class LogCapture {
 public:
  LogCapture() {
    id_ = addLogObserver([state = state_](zenthra::VykLogLevel, const QString&, const QString& message,
                                          const QString&) {
      std::lock_guard lock(state->mutex);
      state->lines.push_back(message);
    });
  }
  ~LogCapture() { removeLogObserver(id_); }
  bool contains(const QString& part) const {
    for (const QString& line : lines()) {
      if (line.contains(part)) return true;
    }
    return false;
  }
  QStringList lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
  }

 private:
  struct State {
    std::mutex mutex;
    QStringList lines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::uint64_t id_ = 0;
};

// A worker on a fake clock; the four database paths in a private folder.
class WorkerTest : public ::testing::Test {
 protected:
  QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

  NativeWorkerPayload allStores() const {
    return {{QStringLiteral("epgDbPath"), path("cache/native/epg_native_v2.sqlite")},
            {QStringLiteral("contentDbPath"), path("data/native/catalog_native_v2.sqlite")},
            {QStringLiteral("historyDbPath"), path("data/history.sqlite")},
            {QStringLiteral("settingsDbPath"), path("data/native/settings_native_v2.sqlite")}};
  }

  NativeWorker& makeWorker(NativeWorkerTestHooks hooks = {}) {
    NativeWorker::Options options;
    options.clock = &clock;
    options.hooks = std::move(hooks);
    worker = std::make_unique<NativeWorker>(std::move(options));
    return *worker;
  }

  // A gate opened again when the test ends, so a failed test never leaves a
  // worker thread waiting for ever.
  std::shared_ptr<Gate> makeGate() {
    gates_.push_back(std::make_shared<Gate>());
    return gates_.back();
  }
  void TearDown() override {
    for (const auto& gate : gates_) gate->open();
  }

  QVariant run(NativeWorkerAction action, NativeWorkerPayload payload = {}) {
    return valueOf(worker->execute(action, std::move(payload)));
  }

  LogCapture log;
  QTemporaryDir dir;
  toolkit::FakeClock clock;
  std::unique_ptr<NativeWorker> worker;

 private:
  std::vector<std::shared_ptr<Gate>> gates_;
};

}  // namespace app::testing

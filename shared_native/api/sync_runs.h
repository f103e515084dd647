#pragma once
// Background synchronisations started by the management API.
//
// SyncControl is the part of the sync engine the API drives; slot 229 adapts
// the real engine, tests supply their own. SyncRuns claims one flag
// atomically so that at most one run started here is in flight, keeps the
// thread of every run and joins them all on destruction, so no run outlives
// the API that started it. The engine's own running flag is consulted too,
// so a run is refused while the maintenance thread syncs.
//
// Threads: start and running may be called from any thread; the destructor
// must not run on a sync thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace catalog::api {

class SyncControl {
 public:
  using Progress = std::function<void(const std::string& event_json)>;
  virtual ~SyncControl() = default;
  virtual bool running() const = 0;
  // provider_id -1: every provider.
  virtual void sync(int64_t provider_id, bool force, Progress progress) = 0;
  virtual void start_maintenance(Progress progress) = 0;
  virtual void stop_maintenance() = 0;
};

class SyncRuns {
 public:
  explicit SyncRuns(std::shared_ptr<SyncControl> control) : control_(std::move(control)) {}
  ~SyncRuns();
  SyncRuns(const SyncRuns&) = delete;
  SyncRuns& operator=(const SyncRuns&) = delete;

  bool running() const;
  // False (nothing started) while a run is in flight.
  bool start(int64_t provider_id, bool force, SyncControl::Progress progress);
  SyncControl* control() const { return control_.get(); }

 private:
  void reap_finished();

  std::shared_ptr<SyncControl> control_;
  std::atomic<bool> claimed_{false};
  std::mutex threads_mutex_;
  struct Run {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Run> runs_;
};

}  // namespace catalog::api

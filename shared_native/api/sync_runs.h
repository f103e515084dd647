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
// A provider saved while a run is in flight must not wait for the next
// maintenance pass (up to 15 minutes) to get its catalogue: enqueue() keeps
// such a request and the run in flight takes it up when its own sync has
// ended (after the engine's maintenance run, when that is the one in flight).
//
// Threads: start and running may be called from any thread; the destructor
// must not run on a sync thread.

#include <atomic>
#include <chrono>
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
  // Starts a run now, or once the runs in flight have ended; a provider
  // already waiting is asked for once (forced when either request was).
  void enqueue(int64_t provider_id, bool force, SyncControl::Progress progress);
  SyncControl* control() const { return control_.get(); }

 private:
  struct Request {
    int64_t provider_id;
    bool force;
    SyncControl::Progress progress;
  };
  void reap_finished();
  // Runs the waiting requests one after the other, then gives up the claim.
  void drain(std::shared_ptr<std::atomic<bool>> done);

  std::shared_ptr<SyncControl> control_;
  std::atomic<bool> claimed_{false};  // changed only under queue_mutex_
  std::atomic<bool> stopping_{false};
  std::mutex queue_mutex_;
  std::vector<Request> waiting_;  // guarded by queue_mutex_
  std::mutex threads_mutex_;
  struct Run {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Run> runs_;
};

}  // namespace catalog::api

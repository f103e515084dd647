#pragma once
// Background synchronisations started by the management API.
//
// SyncControl is the part of the sync engine the API drives; slot 229 adapts
// the real engine, tests supply their own. SyncRuns claims one flag
// atomically so that at most one run started here is in flight, keeps the
// thread of every run and joins them all on destruction, so no run outlives
// the API that started it. The engine's own running flag is consulted too,
// so `start` is refused while the maintenance thread syncs.
//
// `start_or_queue` never refuses: a sync asked for while another runs waits
// its turn in a queue (one entry per provider, forced if any request was)
// that the run in flight works through before it lets the flag go; a run
// waits for the engine's own pass (the maintenance thread's) to end first.
// Without the queue a provider saved during another provider's sync was not
// synced until the next maintenance pass, a quarter of an hour later.
//
// Threads: start, start_or_queue and running may be called from any thread;
// the destructor drops what is still queued, cancels the run in flight and
// waits for it (about a second), and must not run on a sync thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
  // A ticket for stop_maintenance, which stops the maintenance only while it
  // is still the one this start began (another API may have started its own).
  virtual uint64_t start_maintenance(Progress progress) = 0;
  virtual void stop_maintenance(uint64_t ticket) = 0;
  // Ends the sync in progress at its next step; downloads within about a second.
  virtual void cancel() {}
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
  // Starts the sync now (true), or queues it behind the run in flight (false).
  bool start_or_queue(int64_t provider_id, bool force, SyncControl::Progress progress);
  SyncControl* control() const { return control_.get(); }

 private:
  struct Request {
    int64_t provider_id;
    bool force;
    SyncControl::Progress progress;
  };
  void reap_finished();
  // Starts the thread that runs `first` and then the queue; the caller holds the claim.
  void launch(Request first);
  void run_queue(Request next);
  // Waits while the engine runs a pass of its own; false when stopping.
  bool wait_for_engine();

  std::mutex queue_mutex_;
  std::condition_variable stop_signal_;
  std::deque<Request> queued_;
  bool stopping_ = false;

  std::shared_ptr<SyncControl> control_;
  std::atomic<bool> claimed_{false};
  std::atomic<bool> in_sync_{false};  // a run of this object's is inside control_->sync
  std::mutex threads_mutex_;
  struct Run {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Run> runs_;
};

}  // namespace catalog::api

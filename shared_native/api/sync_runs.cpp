/*
 * Carries sync requests from API calls to the engine on background threads. The start methods
 * compete for claimed_; the winner's launch opens a thread whose run_queue syncs the first
 * request, then what start_or_queue left in queued_, and frees the claim once the queue is empty.
 * queue_mutex_ guards the queue and stopping_, threads_mutex_ guards runs_.
 */
#include "api/sync_runs.h"

#include <algorithm>
#include <chrono>

#include "frame/logger.h"

namespace catalog::api {

SyncRuns::~SyncRuns() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
    queued_.clear();
  }
  stop_signal_.notify_all();
  std::vector<Run> runs;
  {
    std::lock_guard lock(threads_mutex_);
    runs.swap(runs_);
  }
  for (auto& run : runs) {
    // Only a sync of this object's own is cancelled: the engine may be
    // running another API's. Asked again until the thread ends, because a
    // sync that was just starting clears an earlier cancel when it begins.
    std::unique_lock lock(queue_mutex_);
    // done is set under queue_mutex_, so it cannot change between this test and the wait, which
    // releases the mutex for the ending thread.
    while (!run.done->load()) {
      if (in_sync_) control_->cancel();
      stop_signal_.wait_for(lock, std::chrono::milliseconds(20));
    }
    lock.unlock();
    if (run.thread.joinable()) run.thread.join();
  }
}

bool SyncRuns::running() const { return claimed_.load() || (control_ && control_->running()); }

void SyncRuns::reap_finished() {
  for (auto& run : runs_) {
    if (run.done->load() && run.thread.joinable()) run.thread.join();
  }
  std::erase_if(runs_, [](const Run& run) { return !run.thread.joinable(); });
}

// A pass the engine begins just after the running() check does no harm: the new thread then waits
// in wait_for_engine.
bool SyncRuns::start(int64_t provider_id, bool force, SyncControl::Progress progress) {
  if (!control_ || control_->running()) return false;
  bool expected = false;
  if (!claimed_.compare_exchange_strong(expected, true)) return false;
  launch(Request{provider_id, force, std::move(progress)});
  return true;
}

bool SyncRuns::start_or_queue(int64_t provider_id, bool force, SyncControl::Progress progress) {
  if (!control_) return false;
  std::unique_lock lock(queue_mutex_);
  if (stopping_) return false;
  bool expected = false;
  if (!claimed_.compare_exchange_strong(expected, true)) {
    for (Request& waiting : queued_) {
      if (waiting.provider_id != provider_id) continue;
      // An unforced and then a forced request for provider 7 become one forced entry that keeps
      // its place and reports to the later callback.
      waiting.force = waiting.force || force;
      waiting.progress = std::move(progress);
      return false;
    }
    queued_.push_back(Request{provider_id, force, std::move(progress)});
    return false;
  }
  lock.unlock();
  launch(Request{provider_id, force, std::move(progress)});
  return true;
}

// Polls because nothing here signals the end of the engine's own pass; stop_signal_ lets
// destruction cut the wait short.
bool SyncRuns::wait_for_engine() {
  std::unique_lock lock(queue_mutex_);
  while (!stopping_ && control_->running()) stop_signal_.wait_for(lock, std::chrono::milliseconds(50));
  return !stopping_;
}

void SyncRuns::run_queue(Request next) {
  while (true) {
    if (wait_for_engine()) {
      in_sync_ = true;
      // An exception leaving the thread function would call std::terminate; caught here, it costs
      // one sync and the queue goes on.
      try {
        control_->sync(next.provider_id, next.force, next.progress);
      } catch (const std::exception& e) {
        log::error(std::string("Sync run failed: ") + e.what(), "ManagementApi");
      } catch (...) {
        log::error("Sync run failed: unknown error", "ManagementApi");
      }
      in_sync_ = false;
    }
    // The claim goes under the queue's lock, so a request queued meanwhile
    // is either taken here or finds the claim free and starts its own run.
    std::lock_guard lock(queue_mutex_);
    if (stopping_ || queued_.empty()) {
      claimed_ = false;
      return;
    }
    next = std::move(queued_.front());
    queued_.pop_front();
  }
}

void SyncRuns::launch(Request first) {
  std::lock_guard lock(threads_mutex_);
  reap_finished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([this, first = std::move(first), done]() mutable {
      run_queue(std::move(first));
      std::lock_guard lock(queue_mutex_);
      *done = true;
      stop_signal_.notify_all();
    });
    runs_.push_back(Run{std::move(thread), done});
  } catch (...) {
    // When no thread could be created, none will release the claim, and later starts would be
    // refused.
    claimed_ = false;
    throw;
  }
}

}  // namespace catalog::api

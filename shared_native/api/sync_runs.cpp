#include "api/sync_runs.h"

#include <algorithm>

#include "frame/logger.h"

namespace catalog::api {

SyncRuns::~SyncRuns() {
  stopping_ = true;
  std::vector<Run> runs;
  {
    std::lock_guard lock(threads_mutex_);
    runs.swap(runs_);
  }
  for (auto& run : runs) {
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

bool SyncRuns::start(int64_t provider_id, bool force, SyncControl::Progress progress) {
  if (!control_ || control_->running()) return false;
  {
    std::lock_guard queue(queue_mutex_);
    if (claimed_) return false;
  }
  enqueue(provider_id, force, std::move(progress));
  return true;
}

void SyncRuns::enqueue(int64_t provider_id, bool force, SyncControl::Progress progress) {
  if (!control_ || stopping_) return;
  std::lock_guard queue(queue_mutex_);
  for (auto& request : waiting_) {
    if (request.provider_id == provider_id) {
      request.force = request.force || force;
      return;
    }
  }
  waiting_.push_back(Request{provider_id, force, std::move(progress)});
  if (claimed_) return;  // the run in flight takes it up
  claimed_ = true;
  std::lock_guard lock(threads_mutex_);
  reap_finished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([this, done] { drain(done); });
    runs_.push_back(Run{std::move(thread), done});
  } catch (...) {
    waiting_.clear();
    claimed_ = false;
    throw;
  }
}

void SyncRuns::drain(std::shared_ptr<std::atomic<bool>> done) {
  for (;;) {
    Request next;
    {
      std::lock_guard queue(queue_mutex_);
      if (waiting_.empty() || stopping_) {
        waiting_.clear();
        claimed_ = false;
        *done = true;
        return;
      }
      next = std::move(waiting_.front());
      waiting_.erase(waiting_.begin());
    }
    // The engine runs one sync at a time: a maintenance pass goes first.
    while (control_->running() && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (stopping_) continue;
    try {
      control_->sync(next.provider_id, next.force, next.progress);
    } catch (const std::exception& e) {
      log::error(std::string("Sync run failed: ") + e.what(), "ManagementApi");
    } catch (...) {
      log::error("Sync run failed: unknown error", "ManagementApi");
    }
  }
}

}  // namespace catalog::api

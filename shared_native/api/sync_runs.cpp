#include "api/sync_runs.h"

#include <algorithm>

#include "frame/logger.h"

namespace catalog::api {

SyncRuns::~SyncRuns() {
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
  bool expected = false;
  if (!claimed_.compare_exchange_strong(expected, true)) return false;
  std::lock_guard lock(threads_mutex_);
  reap_finished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([this, provider_id, force, progress = std::move(progress), done] {
      try {
        control_->sync(provider_id, force, progress);
      } catch (const std::exception& e) {
        log::error(std::string("Sync run failed: ") + e.what(), "ManagementApi");
      } catch (...) {
        log::error("Sync run failed: unknown error", "ManagementApi");
      }
      claimed_ = false;
      *done = true;
    });
    runs_.push_back(Run{std::move(thread), done});
  } catch (...) {
    claimed_ = false;
    throw;
  }
  return true;
}

}  // namespace catalog::api

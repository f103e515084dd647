// The body of every worker thread: take an id the pump handed over, register
// the attempt's cancel flag, run the plain or HLS attempt, then let the pump
// go on.
#include "downloads/download_manager.h"
#include "downloads/download_transfer.h"
#include "hls/hls_playlist.h"

namespace catalog::downloads {

void DownloadManager::worker_loop() {
  for (;;) {
    std::pair<std::string, uint64_t> next;
    {
      std::unique_lock lock(queue_mutex_);
      queue_cv_.wait(lock, [&] { return !pending_ids_.empty() || !running_.load(); });
      if (!running_.load()) return;
      next = std::move(pending_ids_.front());
      pending_ids_.pop_front();
    }
    Attempt attempt;
    {
      std::lock_guard lock(items_mutex);
      EntryPtr entry = find_entry(next.first);
      if (!entry || entry->item.status != DownloadStatus::downloading || entry->generation != next.second) continue;
      std::lock_guard cancel_lock(cancel_mutex_);
      // An older attempt still winding down hands the item on when it ends.
      if (!running_.load() || cancel_flags_.count(next.first)) continue;
      attempt.entry = entry;
      attempt.generation = next.second;
      attempt.cancel_flag = std::make_shared<std::atomic<bool>>(false);
      cancel_flags_[next.first] = attempt.cancel_flag;
    }
    run_attempt(attempt);
    finish_attempt(attempt);
  }
}

void DownloadManager::run_attempt(Attempt attempt) {
  bool hls_known;
  {
    std::lock_guard lock(items_mutex);
    // An item once found to be a playlist by its answer stays one when resumed.
    hls_known = attempt.entry->item.is_hls || hls::url_names_playlist(attempt.entry->item.url);
  }
  if (hls_known || !download_file(*this, attempt)) download_hls(*this, attempt);
}

void DownloadManager::finish_attempt(const Attempt& attempt) {
  std::lock_guard lock(items_mutex);
  const std::string& id = attempt.entry->item.id;
  {
    std::lock_guard cancel_lock(cancel_mutex_);
    if (auto it = cancel_flags_.find(id); it != cancel_flags_.end() && it->second == attempt.cancel_flag) {
      cancel_flags_.erase(it);
    }
  }
  // A newer attempt of the item may have been turned away while this one ran.
  if (!owns(attempt) && attempt.entry->item.status == DownloadStatus::downloading && running_.load() &&
      find_entry(id) == attempt.entry) {
    {
      std::lock_guard queue_lock(queue_mutex_);
      pending_ids_.emplace_back(id, attempt.entry->generation);
    }
    queue_cv_.notify_one();
  }
  pump_queue();
}

}  // namespace catalog::downloads

/*
 * Keeps the list of downloads and decides which of them run. Calls such as enqueue, pause and
 * cancel change an item under items_mutex; pump_queue then turns queued items into downloading
 * ones up to the limit and passes their id and generation to the worker threads. A running
 * transfer is stopped only by raising its shared flag, and its outcome is settled later, when the
 * attempt ends. start reloads the stored list and launches the workers; stop joins them, after
 * which start may be called again.
 */
#include "downloads/download_manager.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "downloads/download_target.h"
#include "downloads/download_transfer.h"
#include "frame/logger.h"
#include "parsers/json_document.h"

namespace catalog::downloads {

DownloadManagerConfig DownloadManagerConfig::from_json(std::string_view text) {
  simdjson::dom::parser parser;
  simdjson::dom::object object;
  if (!parsers::parse_object(parser, text, object)) {
    throw std::invalid_argument("Download manager configuration is not a JSON object");
  }
  DownloadManagerConfig config;
  std::string_view value;
  // A missing key and a value that is not a string both come back as an error from simdjson, so
  // either one leaves the default.
  if (object["downloads_dir"].get_string().get(value) == simdjson::SUCCESS) config.downloads_dir = value;
  if (object["metadata_path"].get_string().get(value) == simdjson::SUCCESS) config.db_path = value;
  return config;
}

// limit_ reads config_, not the parameter, which has been moved from by then. This relies on
// config_ being declared before limit_.
DownloadManager::DownloadManager(DownloadManagerConfig config)
    : config_(std::move(config)), limit_(config_.max_concurrent) {
  // Without a path store_ stays null and the list lives in memory only, which is why each use of
  // store_ is guarded.
  if (!config_.db_path.empty()) store_ = DownloadStore::open(config_.db_path);
}

DownloadManager::~DownloadManager() { stop(); }

void DownloadManager::start() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  if (running_.load()) return;
  // Must come before pump_queue, which does nothing while this is false.
  running_ = true;
  const int count = std::max(1, config_.worker_count);
  for (int i = 0; i < count; ++i) workers_.emplace_back([this] { worker_loop(); });
  std::lock_guard lock(items_mutex);
  // The stored rows replace the list in memory. Items enqueued before start survive this because
  // enqueue has already written them.
  if (store_) {
    items_.clear();
    for (auto& item : store_->load_all()) {
      // Such a row was left by a run that ended before settling it. No attempt exists for it now,
      // so it has to queue again.
      if (item.status == DownloadStatus::downloading) item.status = DownloadStatus::queued;
      auto entry = std::make_shared<DownloadEntry>();
      entry->item = std::move(item);
      items_.push_back(std::move(entry));
    }
  }
  pump_queue();
}

void DownloadManager::stop() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  if (!running_.load()) return;
  {
    std::lock_guard lock(queue_mutex_);
    // Changed under the queue's mutex so that a worker checking it under that mutex cannot miss
    // the wake-up between its check and its wait.
    running_ = false;
  }
  {
    std::lock_guard lock(cancel_mutex_);
    // Raised after running_ is false, so settle_stopped sees a shutdown and returns the items to
    // queued, not canceled.
    for (auto& [id, flag] : cancel_flags_) *flag = true;
  }
  queue_cv_.notify_all();
  // items_mutex must not be held here: ending attempts need it to settle their items, and the join
  // would deadlock.
  for (auto& worker : workers_) worker.join();
  workers_.clear();
}

std::string DownloadManager::enqueue(std::string_view item_json) {
  DownloadItem item = DownloadItem::from_json(item_json);
  std::lock_guard lock(items_mutex);
  log::debug("enqueue - item: " + item.id + ", provider: " + item.provider_name, "downloads");
  for (const auto& entry : items_) {
    const DownloadItem& existing = entry->item;
    // These three fields decide what counts as a duplicate, not the id. The match is made before
    // the target check, so a repeat gets the existing item whatever path it names.
    if (existing.provider_name == item.provider_name && existing.stream_type == item.stream_type &&
        existing.stream_id == item.stream_id) {
      log::debug("enqueue - item already exists: " + existing.id, "downloads");
      return existing.to_json();
    }
  }
  // Checked before the list or the store changes, so a refused item leaves nothing behind.
  if (!is_allowed_target(config_.downloads_dir, item.local_path)) throw std::invalid_argument(kTargetRefused);
  // Provider "p", type "movie" and stream id "7" give "p:movie:7".
  if (item.id.empty()) item.id = item.provider_name + ":" + item.stream_type + ":" + item.stream_id;
  if (item.added_at_ms < 1) item.added_at_ms = now_ms();
  item.status = DownloadStatus::queued;
  auto entry = std::make_shared<DownloadEntry>();
  // A copy, so the local item still says queued in the returned text even when pump_queue has
  // already started the entry.
  entry->item = item;
  log::debug("enqueue - adding item to list: " + item.id, "downloads");
  items_.push_back(entry);
  if (store_) {
    log::debug("enqueue - upserting to store: " + item.id, "downloads");
    // Written before pumping, so the row exists by the time a status change is saved to it.
    store_->upsert(item);
  }
  log::debug("enqueue - pumping queue...", "downloads");
  pump_queue();
  return item.to_json();
}

void DownloadManager::raise_cancel_flag(const std::string& id) {
  std::lock_guard lock(cancel_mutex_);
  if (auto it = cancel_flags_.find(id); it != cancel_flags_.end()) *it->second = true;
}

void DownloadManager::pause(const std::string& id) {
  std::lock_guard lock(items_mutex);
  EntryPtr entry = find_entry(id);
  if (!entry) return;
  // The attempt cannot settle in between, as that needs items_mutex. When it does, it finds paused
  // and keeps it.
  if (entry->item.status == DownloadStatus::downloading) raise_cancel_flag(id);
  entry->item.status = DownloadStatus::paused;
  entry->item.error.clear();
  entry->item.speed_bps = 0;
  // Dropped so that a later attempt does not measure its speed across the pause.
  forget_speed(id);
  emit_status(entry->item);
}

void DownloadManager::resume(const std::string& id) {
  std::lock_guard lock(items_mutex);
  EntryPtr entry = find_entry(id);
  if (!entry || entry->item.status != DownloadStatus::paused) return;
  entry->item.status = DownloadStatus::queued;
  entry->item.error.clear();
  // A resume by hand gives the item its full number of tries again.
  entry->attempts_without_progress = 0;
  emit_status(entry->item);
  pump_queue();
}

void DownloadManager::cancel(const std::string& id) {
  std::lock_guard lock(items_mutex);
  EntryPtr entry = find_entry(id);
  if (!entry) return;
  if (entry->item.status == DownloadStatus::downloading) raise_cancel_flag(id);
  entry->item.status = DownloadStatus::canceled;
  entry->item.error = "Canceled";
  entry->item.speed_bps = 0;
  forget_speed(id);
  delete_target(config_.downloads_dir, entry->item.local_path);
  emit_status(entry->item);
}

void DownloadManager::remove(const std::string& id) {
  // Stops the transfer and deletes the file. It must run before the lock below, because it takes
  // the same non-recursive mutex.
  cancel(id);
  std::lock_guard lock(items_mutex);
  // A transfer still winding down keeps its entry through the shared pointer, but owns no longer
  // finds it in the list.
  std::erase_if(items_, [&](const EntryPtr& entry) { return entry->item.id == id; });
  if (store_) store_->remove(id);
}

std::string DownloadManager::all_items_json() {
  std::lock_guard lock(items_mutex);
  std::string out = "[";
  for (const auto& entry : items_) {
    if (out.size() > 1) out += ",";
    out += entry->item.to_json();
  }
  return out + "]";
}

std::string DownloadManager::item_json(const std::string& id) {
  std::lock_guard lock(items_mutex);
  EntryPtr entry = find_entry(id);
  return entry ? entry->item.to_json() : "null";
}

void DownloadManager::set_max_concurrent(int32_t limit) {
  limit_ = std::clamp(limit, 1, 4);
  // Raising the limit starts waiting items at once; lowering it stops no transfer that is already
  // running.
  pump();
}

int64_t DownloadManager::completed_bytes() {
  std::lock_guard lock(items_mutex);
  int64_t sum = 0;
  for (const auto& entry : items_) {
    if (entry->item.status == DownloadStatus::completed) sum += entry->item.bytes_total;
  }
  return sum;
}

EntryPtr DownloadManager::find_entry(const std::string& id) const {
  for (const auto& entry : items_) {
    if (entry->item.id == id) return entry;
  }
  return nullptr;
}

bool DownloadManager::owns(const Attempt& attempt) const {
  // If an attempt holds generation 4 and a pause and resume gave the entry 5, the old attempt no
  // longer owns it.
  return attempt.entry->generation == attempt.generation &&
         std::find(items_.begin(), items_.end(), attempt.entry) != items_.end();
}

void DownloadManager::pump() {
  std::lock_guard lock(items_mutex);
  pump_queue();
}

void DownloadManager::pump_queue() {
  if (!running_.load()) return;
  // Counted afresh for each entry, because the loop itself moves items to downloading.
  auto downloading = [&] {
    return std::count_if(items_.begin(), items_.end(),
                         [](const EntryPtr& e) { return e->item.status == DownloadStatus::downloading; });
  };
  for (const auto& entry : items_) {
    if (downloading() >= limit_.load()) break;
    DownloadItem& item = entry->item;
    if (item.status != DownloadStatus::queued) continue;
    // An item of unknown size, with a total of 0, skips the budget check.
    if (item.bytes_total > 0) {
      int64_t need = storage_used();
      for (const auto& other : items_) {
        const DownloadItem& o = other->item;
        // This item is still queued, so its own total is included. With an empty folder and a
        // budget of 1000, an item of 5000 needs 5000 and fails, and then no longer counts against
        // the items after it.
        if ((o.status == DownloadStatus::queued || o.status == DownloadStatus::downloading) && o.bytes_total > 0) {
          need += o.bytes_total;
        }
      }
      if (config_.storage_budget_bytes < need) {
        item.status = DownloadStatus::failed;
        item.error = "Insufficient storage budget";
        emit_status(item);
        continue;
      }
    }
    item.status = DownloadStatus::downloading;
    item.error.clear();
    // A fresh number for each hand-over; the queue carries it beside the id so the two can be
    // matched later.
    entry->generation = next_generation_++;
    emit_status(item);
    {
      std::lock_guard lock(queue_mutex_);
      pending_ids_.emplace_back(item.id, entry->generation);
    }
    queue_cv_.notify_one();
  }
}

int64_t DownloadManager::storage_used() const {
  namespace fs = std::filesystem;
  // The error_code overloads report filesystem trouble as a value, where the plain ones would
  // throw through pump_queue.
  std::error_code error;
  if (config_.downloads_dir.empty() || !fs::is_directory(config_.downloads_dir, error)) return 0;
  int64_t sum = 0;
  fs::recursive_directory_iterator it(config_.downloads_dir, error), end;
  if (error) return 0;
  for (; it != end; it.increment(error)) {
    if (error) return 0;
    if (it->is_regular_file(error)) sum += int64_t(it->file_size(error));
    if (error) return 0;
  }
  return sum;
}

void DownloadManager::forget_speed(const std::string& id) {
  std::lock_guard lock(speed_mutex_);
  speed_samples_.erase(id);
}

double DownloadManager::record_speed_sample(const std::string& id, int64_t now, int64_t bytes, bool compute) {
  constexpr int64_t kWindowMs = 30000;
  std::lock_guard lock(speed_mutex_);
  auto& samples = speed_samples_[id];
  // Added before old samples are trimmed, so the window is never left empty.
  samples.emplace_back(now, bytes);
  while (!samples.empty() && samples.front().first < now - kWindowMs) samples.pop_front();
  if (!compute || samples.size() < 2) return 0;
  const int64_t byte_diff = samples.back().second - samples.front().second;
  const int64_t time_diff = samples.back().first - samples.front().first;
  // Samples (1000 ms, 0 bytes) and (3000 ms, 4096 bytes) give 1000 / 2000 * 4096 = 2048 bytes per
  // second. No growth or no elapsed time gives 0, which also avoids dividing by zero.
  return byte_diff >= 1 && time_diff >= 1 ? 1000.0 / double(time_diff) * double(byte_diff) : 0;
}

void DownloadManager::settle_stopped(DownloadItem& item) {
  item.speed_bps = 0;
  if (item.status == DownloadStatus::paused || item.status == DownloadStatus::canceled) return;
  if (!running_.load()) {
    item.status = DownloadStatus::queued;
    item.error.clear();
  } else {
    item.status = DownloadStatus::canceled;
    item.error = "Canceled";
  }
}

}  // namespace catalog::downloads

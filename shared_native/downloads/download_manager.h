#pragma once
// The download manager: a persistent list of movies and episodes fetched to
// files in one downloads folder, at most a limit (1 to 4) at once, by worker
// threads that take item ids from a queue the pump fills.
//
// Ownership: the manager owns its items (shared, so a running transfer keeps
// its item alive when remove erases it from the list), its store, its threads
// and its receivers of events. Every item field is read and changed under
// items_mutex.
//
// Attempts: each time the pump hands an item to the workers it gets a new
// generation. An attempt that ends sets an outcome only while the item is
// still in the list with its generation, so a pause and resume during a
// transfer never lets the old attempt overwrite the new one.
//
// Threads: the public members are called from the caller's thread, except
// stop and the destructor, which join the workers and must not run on one.
// Lock order: items_mutex before cancel_mutex, queue_mutex, speed_mutex, the
// store's lock and callback_mutex. Events are delivered with items_mutex held
// on the thread that made the change, so a receiver must return promptly and
// never call back into the manager.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "downloads/download_item.h"
#include "downloads/download_store.h"

namespace catalog::downloads {

using DownloadEventCallback = void (*)(const char* event_json, void* user_data);

struct DownloadManagerConfig {
  std::string downloads_dir;
  std::string db_path;
  int64_t storage_budget_bytes = 21474836480;  // 20 GiB
  int32_t max_concurrent = 1;
  int32_t worker_count = 4;
  std::string user_agent = "Orvel/1.0";

  // "downloads_dir" and "metadata_path"; throws std::invalid_argument when
  // the text is not a JSON object.
  static DownloadManagerConfig from_json(std::string_view text);
};

// One item of the list with the manager's bookkeeping beside it.
struct DownloadEntry {
  DownloadItem item;
  uint64_t generation = 0;
  int attempts_without_progress = 0;  // consecutive early ends that added nothing
};
using EntryPtr = std::shared_ptr<DownloadEntry>;

class DownloadManager {
 public:
  using EventBroadcaster = std::function<void(std::string_view)>;
  // A transfer's early ends without progress after which it fails.
  static constexpr int kMaxAttemptsWithoutProgress = 3;

  explicit DownloadManager(DownloadManagerConfig config);
  ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  void start();
  // In-flight transfers end as queued with their partial files (persisted),
  // so the next start resumes them.
  void stop();

  // The item as added (or the existing one with the same provider, stream
  // type and stream id). Throws std::invalid_argument for a text that is not
  // an item or a local_path that is not one file name inside the downloads
  // folder.
  std::string enqueue(std::string_view item_json);
  void pause(const std::string& id);
  void resume(const std::string& id);
  void cancel(const std::string& id);
  void remove(const std::string& id);
  std::string all_items_json();
  std::string item_json(const std::string& id);  // "null" when absent
  void set_max_concurrent(int32_t limit);         // clamped to 1..4
  int32_t max_concurrent() const { return limit_.load(); }
  int64_t completed_bytes();

  void set_event_broadcaster(EventBroadcaster broadcaster);
  void set_event_callback(DownloadEventCallback callback, void* user_data);

  const DownloadManagerConfig& config() const { return config_; }

  // --- for the workers, transfers and events (download_worker.cpp, ...) ---
  struct Attempt {
    EntryPtr entry;
    uint64_t generation = 0;
    std::shared_ptr<std::atomic<bool>> cancel_flag;
  };

  // Caller holds items_mutex.
  EntryPtr find_entry(const std::string& id) const;
  bool owns(const Attempt& attempt) const;  // caller holds items_mutex
  void pump();
  void pump_queue();  // caller holds items_mutex
  int64_t storage_used() const;
  void forget_speed(const std::string& id);
  // Appends a sample and, when `compute` is set, answers the window's speed.
  double record_speed_sample(const std::string& id, int64_t now, int64_t bytes, bool compute);
  // The outcome of an attempt stopped by its cancel flag (caller holds
  // items_mutex): paused and canceled items keep their state; at stop the
  // item goes back to queued; otherwise it becomes canceled.
  void settle_stopped(DownloadItem& item);
  void emit_progress(const DownloadItem& item);
  void emit_status(const DownloadItem& item);  // also writes the row
  void deliver_event(const std::string& text);
  bool running() const { return running_.load(); }

  std::mutex items_mutex;

 private:
  void worker_loop();
  void run_attempt(Attempt attempt);
  void finish_attempt(const Attempt& attempt);
  void raise_cancel_flag(const std::string& id);  // caller holds items_mutex

  DownloadManagerConfig config_;
  std::unique_ptr<DownloadStore> store_;
  std::vector<EntryPtr> items_;
  std::vector<std::thread> workers_;
  std::mutex lifecycle_mutex_;  // start and stop

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::pair<std::string, uint64_t>> pending_ids_;  // id and the generation the pump gave
  std::atomic<bool> running_{false};
  std::atomic<int32_t> limit_;
  uint64_t next_generation_ = 1;  // under items_mutex

  std::mutex cancel_mutex_;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> cancel_flags_;

  std::mutex speed_mutex_;
  std::map<std::string, std::deque<std::pair<int64_t, int64_t>>> speed_samples_;

  std::mutex callback_mutex_;
  EventBroadcaster event_broadcaster_;
  DownloadEventCallback event_callback_ = nullptr;
  void* event_user_data_ = nullptr;
};

}  // namespace catalog::downloads

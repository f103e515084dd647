#pragma once
// The provider sync engine: decides which providers need work, runs the
// Xtream, M3U, HDHomeRun and guide pipelines, and guards the catalogue with
// a per-provider back-off, a regression guard (a sync that shrinks the
// catalogue far below its previous size is rolled back) and an optional
// shadow mode (a whole run on a ".shadow" copy of the database that replaces
// the live file only when it succeeded). A maintenance thread refreshes all
// providers at the interval of `sync.maintenance_interval_sec`.
//
// Ownership: the engine shares the stores and the client it is given; when
// created through the function table those pointers do not own (the caller
// keeps the stores open for the engine's whole life) and the HTTP client is
// the engine's own. The engine never closes a store.
//
// Threads: refresh_all and sync_provider run on the caller's thread and call
// the progress callback there. At most one of them runs per engine: `running`
// is taken by an atomic exchange and a second caller returns at once without
// waiting. Any thread may set `cancel_requested` (polled between groups,
// before each provider, after each pipeline and between Xtream steps).
// Errors raised by the stores leave the engine as exceptions, with `running`
// cleared. Destruction stops the maintenance thread, sets `cancel_requested`
// and then waits for a refresh or provider sync still running on another
// thread to return, so no call outlives the engine.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "content/content_store.h"
#include "epg/epg_store.h"
#include "http/http_client.h"
#include "settings/settings_store.h"
#include "sync/pipeline_download.h"
#include "sync/sync_progress.h"
#include "sync/transfer_progress.h"

namespace catalog::sync {

inline constexpr const char* kComponent = "SyncEngine";
// The provider's status while its sync runs; found at a start, it names a
// sync that was interrupted, which runs again.
inline constexpr const char* kSyncInProgressStatus = "Syncing";
// What an engine that starts writes over a "Syncing" it finds: no run of
// its own is in flight yet, so a process that stopped left it. The sync
// runs again at the next refresh, which replaces this.
// The start of the status of a sync whose smaller catalogue was refused.
inline constexpr const char* kRolledBackStatusPrefix = "Rolled back: ";
inline constexpr const char* kSyncInterruptedStatus =
    "Interrupted: the program stopped during this sync. It runs again at the next refresh";

struct BackoffState {
  int32_t failure_count = 0;
  // The connection details (address, account, playlist, tuner) that failed;
  // 0 when not known. Other details are a new attempt, not a retry.
  std::size_t failed_connection = 0;
  // The panel refused the account of `failed_connection`: no sync asks it
  // again by itself (a panel may lock an account that keeps failing), only
  // one the user asks for, or one with changed connection details.
  bool account_refused = false;
  std::chrono::steady_clock::time_point last_failure{};
  std::chrono::steady_clock::time_point next_retry{};
};

struct ContentCounts {
  int32_t channels = 0;
  int32_t vod = 0;
  int32_t series = 0;
  bool operator==(const ContentCounts&) const = default;
};

class SyncEngine {
 public:
  SyncEngine(std::shared_ptr<content::ContentStore> content_store, std::shared_ptr<epg::EpgStore> epg_store,
             std::shared_ptr<http::HttpClient> http_client, std::shared_ptr<settings::SettingsStore> settings_store,
             bool shadow_capable);
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  void refresh_all(ProgressCallback callback, bool force);
  // An id without a provider row does nothing.
  void sync_provider(int64_t provider_id, ProgressCallback callback, bool force);

  // The maintenance thread: 5 s after the start, then one unforced
  // refresh_all per interval. Stopping wakes its waits and cancels the pass
  // in progress, so it returns within about a second (the time a download
  // takes to notice). An exception out of a pass is logged and the loop goes
  // on. Each start answers a ticket: stop_maintenance_of stops the thread
  // only while it is the one that ticket started, so whoever started an
  // earlier thread cannot stop a later starter's. stop_maintenance stops
  // whichever runs. Neither may run on the maintenance thread itself.
  uint64_t start_maintenance(ProgressCallback callback);
  void stop_maintenance();
  void stop_maintenance_of(uint64_t ticket);
  void restart_maintenance(ProgressCallback callback);

  bool run_provider_sync(const content::ProviderRecord& row, ProgressCallback callback, bool force);
  bool content_expired(const content::ProviderRecord& row);
  // Gives each provider a process left "Syncing" the interrupted status.
  void mark_interrupted_syncs();

  int32_t backoff_seconds(int64_t provider_id);
  int32_t backoff_remaining_seconds(int64_t provider_id);
  bool can_sync(int64_t provider_id);
  void record_failure(int64_t provider_id, std::size_t failed_connection = 0, bool account_refused = false);
  // Whether the panel refused the provider's account as it stands now.
  bool refused_account_unchanged(const content::ProviderRecord& row);
  void reset_backoff(int64_t provider_id);
  // Ends the back-off of a provider whose connection details changed since it failed.
  void reset_backoff_if_connection_changed(const content::ProviderRecord& row);
  static std::size_t connection_fingerprint(const content::ProviderRecord& row);

  ContentCounts provider_counts(int64_t provider_id);
  bool is_regression(const content::ProviderRecord& row, const ContentCounts& previous, const ContentCounts& now);

  bool sync_xtream(const content::ProviderRecord& row, ProgressCallback callback, bool force);
  bool sync_m3u(const content::ProviderRecord& row, ProgressCallback callback, bool force);
  bool sync_hdhomerun(const content::ProviderRecord& row, ProgressCallback callback, bool force);
  bool sync_epg(const content::ProviderRecord& row, ProgressCallback callback, bool force);

  std::shared_ptr<content::ContentStore> content_store;
  std::shared_ptr<epg::EpgStore> epg_store;
  std::shared_ptr<http::HttpClient> http_client;
  std::shared_ptr<settings::SettingsStore> settings_store;
  std::atomic<bool> running{false};
  std::atomic<bool> cancel_requested{false};
  std::atomic<bool> maintenance_stop{false};
  std::thread maintenance_thread;
  const bool shadow_capable;
  std::atomic<bool> synced_any{false};
  // Why the provider sync in progress failed, in the user's words: the
  // catalogue's first reason, and the guide's (a guide that failed on its
  // data fails the sync, though the channels it brought stay). Empty when
  // none was given. Written only by the thread holding `running`.
  std::string failure_reason;
  std::string guide_failure;
  // The first list of the catalogue that was not taken while the rest was
  // (a panel's movies, series or categories): the sync ends with it as the
  // provider's status, and that list keeps what it had.
  std::string part_failure;
  // The panel refused the account in the provider sync in progress.
  bool account_refused_in_run = false;
  void note_failure(const std::string& reason);
  void note_part_failure(const std::string& reason);
  // The flag that also gives this engine's downloads up: a shadow run's
  // engine watches the engine that made it, so a cancel or a destruction of
  // that one ends the shadow run's download too.
  const std::atomic<bool>* outer_cancel = nullptr;
  std::unordered_map<int64_t, BackoffState> backoff;
  std::mutex backoff_mutex;
  // The counts of the smaller catalogue each provider's last sync refused:
  // a provider that really shrank sends the same one again, and the next
  // sync takes it. Written only by the thread holding `running`.
  std::unordered_map<int64_t, ContentCounts> refused_shrink;

 private:
  enum class GroupMode { kFull, kGuideOnly };
  void refresh_live(const ProgressCallback& callback, bool force);
  // False when the shadow run fell back to the live path.
  bool refresh_shadow(const ProgressCallback& callback, bool force);
  bool sync_provider_shadow(int64_t provider_id, const ProgressCallback& callback, bool force);
  // A shadow run's engine works with this one's back-off (failures, refused
  // accounts) and hands it back, as if the run had been this engine's.
  void lend_backoff(SyncEngine& shadow);
  void take_backoff(SyncEngine& shadow);
  void sync_provider_live(int64_t provider_id, const ProgressCallback& callback, bool force);
  void process_group(const std::vector<content::ProviderRecord>& rows, const std::string& label, GroupMode mode,
                     const ProgressCallback& callback, bool force);
  bool shadow_mode_applies();
  // Enters refresh_all / sync_provider: counts the call for the destructor
  // and takes `running`; false when another run holds it.
  bool begin_run();
  // Whether this is the maintenance thread and it has been told to stop.
  bool stopping_maintenance_pass() const;
  void maintenance_loop(ProgressCallback callback);
  // Waits `duration` or until stopped; false when stopped.
  bool maintenance_wait(std::chrono::seconds duration);
  void stop_maintenance_locked();
  BackoffState& backoff_entry(int64_t provider_id);

  // Whether the provider's panel is known to offer `kind` ("live", "vod",
  // "series"); unknown (never recorded) counts as offered.
  static bool offers_kind(const content::ProviderRecord& row, const std::string& kind);
  // Whether a kind's list must be fetched: forced, expired, or missing while offered.
  bool needs_kind(const content::ProviderRecord& row, const std::string& table, const std::string& kind, bool force);

  // A pipeline download, given up when the run is cancelled, when it stalls
  // or when the body exceeds `max_bytes`; `on_bytes` hears how far it is.
  PipelineDownload fetch(const std::string& url, uint64_t max_bytes, ByteProgress on_bytes = {});
  static uint64_t catalogue_limit();
  static uint64_t guide_limit();

  int64_t setting_int(const std::string& key, int64_t fallback);
  bool setting_bool(const std::string& key, bool fallback);

  std::mutex maintenance_control_;  // start and stop, one at a time
  std::mutex maintenance_mutex_;    // the loop's waits
  std::condition_variable maintenance_wake_;
  uint64_t maintenance_ticket_ = 0;
  std::atomic<bool> maintenance_pass_{false};

  // Calls inside refresh_all / sync_provider, waited for by the destructor.
  std::mutex calls_mutex_;
  std::condition_variable calls_done_;
  int active_calls_ = 0;
  std::atomic<bool> destroying_{false};
};

// Seconds since the Unix epoch on the system clock.
int64_t now_seconds();

}  // namespace catalog::sync

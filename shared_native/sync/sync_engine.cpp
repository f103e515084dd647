// Construction and destruction, refresh_all with its classification into
// groups, sync_provider's live path, and the settings the engine reads.
#include "sync/sync_engine.h"

#include <chrono>

#include "frame/logger.h"
#include "ingest/ingest_limits.h"
#include "sync/scope_exit.h"

namespace catalog::sync {

int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

SyncEngine::SyncEngine(std::shared_ptr<content::ContentStore> content, std::shared_ptr<epg::EpgStore> epg,
                       std::shared_ptr<http::HttpClient> client, std::shared_ptr<settings::SettingsStore> settings,
                       bool shadow)
    : content_store(std::move(content)),
      epg_store(std::move(epg)),
      http_client(std::move(client)),
      settings_store(std::move(settings)),
      shadow_capable(shadow) {
  mark_interrupted_syncs();
}

SyncEngine::~SyncEngine() {
  // Cancel first, so that a maintenance pass in progress ends at its next
  // step instead of syncing every remaining provider before the join.
  destroying_ = true;
  // The order matters: begin_run clears cancel_requested and then reads destroying_. As
  // destroying_ is already set here, a run starting at this moment either keeps this cancel or
  // sets it again itself.
  cancel_requested = true;
  stop_maintenance();
  // A run on another thread holds references into this object: let it end
  // (it sees the cancel flag at its next step) before the members go.
  std::unique_lock<std::mutex> lock(calls_mutex_);
  // Counts callers, not runs, so it also waits for a call that was turned away because another run
  // was active but has not yet returned.
  calls_done_.wait(lock, [this] { return active_calls_ == 0; });
}

void SyncEngine::note_failure(const std::string& reason) {
  // The first reason wins, as later failures are often only its consequences.
  if (failure_reason.empty()) failure_reason = reason;
}

void SyncEngine::note_part_failure(const std::string& reason) {
  if (part_failure.empty()) part_failure = reason;
}

PipelineDownload SyncEngine::fetch(const std::string& url, uint64_t max_bytes, ByteProgress on_bytes) {
  // Copies an outer cancel into this engine's own flag, so that the checks between steps see it
  // too and not just the download.
  if (outer_cancel && *outer_cancel) cancel_requested = true;
  return download_for_ingest(*http_client, url, outer_cancel ? outer_cancel : &cancel_requested, max_bytes,
                             std::move(on_bytes));
}

uint64_t SyncEngine::catalogue_limit() { return ingest::max_ingest_bytes(ingest::kDefaultCatalogueLimit); }
uint64_t SyncEngine::guide_limit() { return ingest::max_ingest_bytes(ingest::kDefaultGuideLimit); }

int64_t SyncEngine::setting_int(const std::string& key, int64_t fallback) {
  // The settings store may be null; the fallback then applies.
  return settings_store ? settings_store->get_int(key, fallback) : fallback;
}

bool SyncEngine::setting_bool(const std::string& key, bool fallback) {
  return settings_store ? settings_store->get_bool(key, fallback) : fallback;
}

bool SyncEngine::shadow_mode_applies() {
  return shadow_capable && settings_store && settings_store->get_bool("sync.shadow_ingest_enabled", false);
}

bool SyncEngine::begin_run() {
  // A caller that finds `running` taken leaves before touching the flags below, which belong to
  // the active run.
  if (running.exchange(true)) return false;
  cancel_requested = false;
  synced_any = false;
  // Comes after the reset on purpose: a cancel from an earlier run is dropped, but a destruction
  // or a stop of this maintenance pass still ends the new run at once.
  if (destroying_ || stopping_maintenance_pass()) cancel_requested = true;
  return true;
}

namespace {
// Counts one call into the engine for the destructor's wait.
auto count_call(std::mutex& mutex, std::condition_variable& done, int& calls) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    ++calls;
  }
  // The guard cannot be copied; it is built directly in the caller's variable, so the count drops
  // once, when the caller's scope ends.
  return ScopeExit([&mutex, &done, &calls] {
    std::lock_guard<std::mutex> lock(mutex);
    --calls;
    // Notifies with the mutex still held. The destructor cannot leave its wait until the lock is
    // released, so the condition variable is not destroyed while it is being notified.
    done.notify_all();
  });
}
}  // namespace

void SyncEngine::refresh_all(ProgressCallback callback, bool force) {
  auto call = count_call(calls_mutex_, calls_done_, active_calls_);
  if (!begin_run()) return;
  // Created only after begin_run succeeded, so a refused call never clears another run's flag. It
  // is destroyed before `call`, so `running` is cleared while the destructor still waits for this
  // call.
  ScopeExit release([this] { running = false; });
  if (shadow_mode_applies()) {
    ProgressCallback shadow_callback = callback;
    // False means that the shadow run did not do the work, and the live path takes over within the
    // same run.
    if (refresh_shadow(shadow_callback, force)) return;
  }
  refresh_live(callback, force);
}

void SyncEngine::sync_provider(int64_t provider_id, ProgressCallback callback, bool force) {
  auto call = count_call(calls_mutex_, calls_done_, active_calls_);
  if (!begin_run()) return;
  ScopeExit release([this] { running = false; });
  if (shadow_mode_applies() && sync_provider_shadow(provider_id, callback, force)) return;
  sync_provider_live(provider_id, callback, force);
}

void SyncEngine::sync_provider_live(int64_t provider_id, const ProgressCallback& callback, bool force) {
  if (!content_store) return;
  auto row = content_store->get_provider(provider_id);
  if (row) run_provider_sync(*row, callback, force);
}

void SyncEngine::refresh_live(const ProgressCallback& callback, bool force) {
  log::info(std::string("Starting intelligent refresh of all providers (force=") + (force ? "true" : "false") + ")",
            kComponent);
  std::vector<content::ProviderRecord> rows;
  if (content_store) rows = content_store->get_all_providers();
  if (rows.empty()) {
    log::warning("No providers found in content store; refresh skipped", kComponent);
    return;
  }
  size_t enabled = 0;
  std::string names;
  for (const auto& row : rows) {
    if (row.enabled) ++enabled;
    names += (names.empty() ? "" : ", ") + row.name;
  }
  log::info("Providers loaded: total=" + std::to_string(rows.size()) + ", enabled=" + std::to_string(enabled),
            kComponent);
  if (enabled == 0) log::warning("All providers disabled; names=" + names, kComponent);

  std::vector<content::ProviderRecord> empty, stale, guide_stale;
  const int64_t now = now_seconds();
  // Hours to seconds: the default 4 gives 14400, so a guide last updated 15000 s ago is stale and
  // one of 14000 s is not.
  const int64_t guide_age = setting_int("sync.epg_expiration_hours", 4) * 3600;
  for (const auto& row : rows) {
    if (!row.enabled) continue;
    // The first match decides, so a provider lands in at most one group. With `force`, each
    // enabled provider that has channels counts as stale and the guide group stays empty.
    if (!content_store->has_content(row.id, "channels", std::nullopt)) {
      empty.push_back(row);
    } else if (force || content_expired(row)) {
      stale.push_back(row);
    } else if (row.epg_enabled && (row.last_epg_updated == 0 || now - row.last_epg_updated > guide_age)) {
      guide_stale.push_back(row);
    }
  }
  // Providers without channels go first, so a run cancelled early has served those that had
  // nothing to show.
  process_group(empty, "Empty", GroupMode::kFull, callback, force);
  if (!cancel_requested) process_group(stale, "Stale", GroupMode::kFull, callback, force);
  if (!cancel_requested) process_group(guide_stale, "EPG Stale", GroupMode::kGuideOnly, callback, false);
  log::info("Refresh of all providers complete", kComponent);
}

void SyncEngine::process_group(const std::vector<content::ProviderRecord>& rows, const std::string& label,
                               GroupMode mode, const ProgressCallback& callback, bool force) {
  if (rows.empty()) return;
  log::info("Processing " + label + " providers (count: " + std::to_string(rows.size()) + ")", kComponent);
  for (const auto& row : rows) {
    // Checked before each provider, so a cancel leaves the remaining ones untouched.
    if (cancel_requested) return;
    if (mode == GroupMode::kFull) {
      // A failure is logged and the loop goes on, so one broken provider does not hold up the
      // others.
      if (!run_provider_sync(row, callback, force)) {
        log::warning("Sync failed for " + label + " provider: " + row.name, kComponent);
      }
      continue;
    }
    log::info("Syncing EPG only for provider: " + row.name, kComponent);
    if (!sync_epg(row, callback, force)) log::warning("EPG sync failed for provider: " + row.name, kComponent);
    // Only the guide's time column: the rest of the row may have changed
    // since the refresh read it. A failing guide waits for the next expiry.
    content::ProviderSyncColumns columns;
    columns.last_epg_updated = now_seconds();
    content_store->update_provider_sync_columns(row.id, columns);
  }
}

}  // namespace catalog::sync

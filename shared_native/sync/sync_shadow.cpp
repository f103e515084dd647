// Shadow mode: a whole refresh or one provider sync runs on a ".shadow" copy
// of the live database through a temporary engine, and the copy replaces the
// live file only when the run succeeded.
#include <chrono>
#include <filesystem>

#include "frame/logger.h"
#include "sync/snapshot_files.h"
#include "sync/sync_engine.h"

namespace catalog::sync {

namespace {

// Uses the steady clock, so a change of the system time during a run cannot distort the logged
// duration.
int64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Gives the temporary engine the retry times known here, so a provider that is backing off is not
// asked again just because a new engine runs the sync. Locks this engine's mutex first, then the
// other's, as take_backoff() does.
void SyncEngine::lend_backoff(SyncEngine& shadow) {
  std::lock_guard<std::mutex> lock(backoff_mutex);
  std::lock_guard<std::mutex> theirs(shadow.backoff_mutex);
  shadow.backoff = backoff;
}

// Replaces this engine's map as a whole. It is called after failed runs too: the copied database
// is then dropped, and the failures would otherwise be forgotten with the temporary engine.
void SyncEngine::take_backoff(SyncEngine& shadow) {
  std::lock_guard<std::mutex> lock(backoff_mutex);
  std::lock_guard<std::mutex> theirs(shadow.backoff_mutex);
  backoff = shadow.backoff;
}

// The result says whether the refresh was dealt with, not whether it succeeded: false asks for a
// live sync instead, while true also covers a failed run or cutover.
bool SyncEngine::refresh_shadow(const ProgressCallback& callback, bool force) {
  const std::string live_path = content_store ? content_store->path() : std::string();
  if (live_path.empty()) return false;
  const auto live_rows = content_store->get_all_providers();
  if (live_rows.empty()) {
    log::warning("Shadow refresh_all skipped: no live providers present", kComponent);
    return true;
  }
  const std::string snapshot = live_path + ".shadow";
  // Clears what an earlier run left under this name before the new copy is made.
  remove_snapshot_files(snapshot);
  log::info("Shadow sync start for refresh_all using " + snapshot, kComponent);
  const auto start = std::chrono::steady_clock::now();
  if (!content_store->backup_to(snapshot)) {
    log::warning("Shadow refresh_all: backup_to failed; fallback to live sync", kComponent);
    return false;
  }
  auto shadow_store = std::make_shared<content::ContentStore>(snapshot);
  bool shadow_synced = false;
  {
    // The block ends the temporary engine's life before the cutover, as it shares ownership of
    // shadow_store. Only the content database is a copy: the guide store, the HTTP client and the
    // settings are the live ones.
    SyncEngine shadow_engine(shadow_store, epg_store, http_client, settings_store, false);
    // Points at this engine's flag, so a cancel given here during the run can reach the temporary
    // engine.
    shadow_engine.outer_cancel = &cancel_requested;
    shadow_engine.refused_shrink = refused_shrink;
    lend_backoff(shadow_engine);
    shadow_engine.refresh_all(callback, force);
    shadow_synced = shadow_engine.synced_any;
    refused_shrink = shadow_engine.refused_shrink;
    take_backoff(shadow_engine);
  }
  if (!shadow_synced) {
    log::warning("Shadow refresh_all: no providers synced successfully; live DB left unchanged", kComponent);
    return true;
  }
  const size_t shadow_count = shadow_store->get_all_providers().size();
  // Lets go of the snapshot's store before restore_from() reads the file, which is why the
  // provider count is taken first.
  shadow_store.reset();
  // The copy must not lose providers: with 3 live rows at the start and 2 in the copy, the live
  // file is kept.
  if (shadow_count < live_rows.size()) {
    log::error("Shadow refresh_all provider-count guard failed (live=" + std::to_string(live_rows.size()) +
                   ", shadow=" + std::to_string(shadow_count) + "); aborting cutover",
               kComponent);
  } else if (content_store->restore_from(snapshot)) {
    log::info("Shadow refresh_all cutover completed in " + std::to_string(elapsed_ms(start)) + "ms", kComponent);
  } else {
    log::error("Shadow refresh_all cutover failed", kComponent);
  }
  return true;
}

// Same steps and same meaning of the result as refresh_shadow(), for one provider: false before
// the run starts leaves the work to a live sync, and once it has run the answer is true whatever
// came of it.
bool SyncEngine::sync_provider_shadow(int64_t provider_id, const ProgressCallback& callback, bool force) {
  const std::string live_path = content_store ? content_store->path() : std::string();
  if (live_path.empty()) return false;
  const std::string snapshot = live_path + ".shadow";
  remove_snapshot_files(snapshot);
  const auto live_row = content_store->get_provider(provider_id);
  if (!live_row) return false;
  log::info("Shadow sync start for provider " + live_row->name + " using " + snapshot, kComponent);
  const auto start = std::chrono::steady_clock::now();
  if (!content_store->backup_to(snapshot)) {
    log::warning("Shadow sync: backup_to failed; falling back to live sync", kComponent);
    return false;
  }
  auto shadow_store = std::make_shared<content::ContentStore>(snapshot);
  const auto shadow_row = shadow_store->get_provider(provider_id);
  if (!shadow_row) {
    log::warning("Shadow sync: provider missing in shadow store; fallback to live sync", kComponent);
    return false;
  }
  bool ok = false;
  {
    SyncEngine shadow_engine(shadow_store, epg_store, http_client, settings_store, false);
    shadow_engine.outer_cancel = &cancel_requested;
    shadow_engine.refused_shrink = refused_shrink;
    lend_backoff(shadow_engine);
    // Works from the row read out of the copy, not from the live one.
    ok = shadow_engine.run_provider_sync(*shadow_row, callback, force);
    refused_shrink = shadow_engine.refused_shrink;
    take_backoff(shadow_engine);
  }
  const std::string& name = live_row->name;
  if (!ok) {
    log::warning("Shadow sync failed for provider " + name + "; live DB left unchanged", kComponent);
    return true;
  }
  // Has to be asked before the reset() below, while the snapshot's store is still open.
  const bool still_there = shadow_store->get_provider(provider_id).has_value();
  shadow_store.reset();
  if (!still_there) {
    log::error("Shadow sync produced DB without provider id=" + std::to_string(provider_id) + "; aborting cutover",
               kComponent);
  } else if (content_store->restore_from(snapshot)) {
    // Only a finished cutover clears the provider's back-off here, since until then the live
    // database does not have the new lists.
    reset_backoff(provider_id);
    log::info("Shadow sync cutover completed for provider " + name + " in " + std::to_string(elapsed_ms(start)) +
                  "ms",
              kComponent);
  } else {
    log::error("Shadow sync cutover failed for provider " + name, kComponent);
  }
  return true;
}

}  // namespace catalog::sync

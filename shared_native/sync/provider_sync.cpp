// One provider sync with its safeguards: back-off check, guard snapshot,
// pipeline dispatch, regression rollback and the row's bookkeeping; and the
// expiry test that decides whether a provider's catalogue needs fetching.
#include <cmath>

#include "content/provider_kind.h"
#include "frame/logger.h"
#include "frame/text_util.h"
#include "sync/snapshot_files.h"
#include "sync/sync_engine.h"

namespace catalog::sync {

namespace {

bool is_xtream(const content::ProviderRecord& row) {
  return content::provider_kind(row.type) == content::ProviderKind::kXtream;
}

std::string counts_text(const ContentCounts& c) {
  return "channels=" + std::to_string(c.channels) + ", vod=" + std::to_string(c.vod) +
         ", series=" + std::to_string(c.series);
}

}  // namespace

// Answers true while it is unknown what the panel has, so a kind is asked for rather than silently
// left out. Once a list is recorded, a kind must equal one of its comma-separated parts:
// "vod,series" offers "vod" but not "channels".
bool SyncEngine::offers_kind(const content::ProviderRecord& row, const std::string& kind) {
  // Trusted only after a successful sync recorded what the panel answered.
  if (row.last_sync_status != "Success" || row.supported_content_types.empty()) return true;
  for (const auto& part : util::split(row.supported_content_types, ',')) {
    if (part == kind) return true;
  }
  return false;
}

// Missing content counts as expired however recent the last sync was. Age is looked at only when
// everything the provider should have is present.
bool SyncEngine::content_expired(const content::ProviderRecord& row) {
  if (row.last_updated == 0) return true;
  // A sync that a kill or a quit ended half way left one kind new and another old.
  if (row.last_sync_status == kSyncInProgressStatus || row.last_sync_status == kSyncInterruptedStatus) return true;
  if (!content_store) return true;
  if (!content_store->has_content(row.id, "channels", std::nullopt)) return true;
  // Films and series are expected of Xtream providers alone. Without this test a playlist provider
  // with no films would count as expired each time.
  if (is_xtream(row)) {
    if (offers_kind(row, "vod") && !content_store->has_content(row.id, "vod", std::nullopt)) return true;
    if (offers_kind(row, "series") && !content_store->has_content(row.id, "series", std::nullopt)) return true;
  }
  // With the default of 12 hours the limit is 43200 seconds: an age of exactly 43200 is still
  // fresh, 43201 is expired.
  return now_seconds() - row.last_updated > setting_int("sync.content_expiration_hours", 12) * 3600;
}

// Relies on run_provider_sync writing the in-progress status before its work and replacing it at
// the end. Call it before any sync starts, or a running one would be marked as interrupted. The
// new status makes content_expired answer true, so the provider is fetched again.
void SyncEngine::mark_interrupted_syncs() {
  if (!content_store || !content_store->is_open()) return;
  for (const auto& row : content_store->get_all_providers()) {
    if (row.last_sync_status != kSyncInProgressStatus) continue;
    log::warning("The last sync of " + row.name + " did not finish (the program stopped during it)", kComponent);
    content::ProviderSyncColumns interrupted;
    interrupted.last_sync_status = kSyncInterruptedStatus;
    content_store->update_provider_sync_columns(row.id, interrupted);
  }
}

// `table` names where the store keeps the content, `kind` the word looked up in the provider's
// recorded types. The last line matters for a row that is otherwise fresh but has nothing in this
// table.
bool SyncEngine::needs_kind(const content::ProviderRecord& row, const std::string& table, const std::string& kind,
                            bool force) {
  if (force || content_expired(row)) return true;
  return offers_kind(row, kind) && !content_store->has_content(row.id, table, std::nullopt);
}

// Without a store all counts stay at their defaults, and run_provider_sync then sees nothing to
// guard.
ContentCounts SyncEngine::provider_counts(int64_t provider_id) {
  ContentCounts counts;
  if (!content_store) return counts;
  counts.channels = content_store->count_content(provider_id, "channels", std::nullopt);
  counts.vod = content_store->count_content(provider_id, "vod", std::nullopt);
  counts.series = content_store->count_content(provider_id, "series", std::nullopt);
  return counts;
}

bool SyncEngine::is_regression(const content::ProviderRecord& row, const ContentCounts& previous,
                               const ContentCounts& now) {
  const int64_t ratio = setting_int("sync.regression_guard_min_ratio_percent", 20);
  auto regresses = [ratio](int64_t p, int64_t c, int64_t minimum) {
    // Losing everything is a regression at any size, even from a single entry, so this comes
    // before the minimum.
    if (p >= 1 && c == 0) return true;
    if (p < minimum) return false;
    // With the default 20 percent, 1000 previous entries need 200: 199 is a regression, 200 is
    // not. Rounding up makes 51 entries need 11. Below the minimum of 50 by default, a drop from
    // 40 to 1 passes, because small lists vary too much for a percentage.
    const double needed = std::ceil(static_cast<double>(p) * static_cast<double>(ratio) * 0.01);
    return static_cast<double>(c) < std::max(1.0, needed);
  };
  if (regresses(previous.channels, now.channels, setting_int("sync.regression_guard_min_previous_channels", 50))) {
    return true;
  }
  if (!is_xtream(row)) return false;
  return regresses(previous.vod, now.vod, setting_int("sync.regression_guard_min_previous_vod", 50)) ||
         regresses(previous.series, now.series, setting_int("sync.regression_guard_min_previous_series", 50));
}

// Passes the back-off gates, takes a snapshot, runs the pipeline for the provider's type, compares
// the counts before and after, then writes the outcome to the row. A run turned away at the gates
// returns before the row's status is touched, so the earlier reason stays readable. `force` passes
// both gates.
bool SyncEngine::run_provider_sync(const content::ProviderRecord& row, ProgressCallback callback, bool force) {
  // A user who mends the account or address is not kept waiting for the old one's back-off.
  reset_backoff_if_connection_changed(row);
  if (!force && refused_account_unchanged(row)) {
    log::warning("Not asking the panel of " + row.name +
                     " again: it refused this account. Edit the provider or ask for a sync to try again",
                 kComponent);
    return false;
  }
  if (!force && !can_sync(row.id)) {
    const int32_t remaining = backoff_remaining_seconds(row.id);
    log::warning("Skipping sync for provider: " + row.name + " (backoff: " + std::to_string(remaining) +
                     "s remaining)",
                 kComponent);
    report(callback, row.name, SyncStage::Failed,
           "Backing off due to recent failures. Retry in " + std::to_string(remaining) + "s");
    return false;
  }
  log::info("Syncing provider: " + row.name + " (type: " + row.type + ", force=" + (force ? "true" : "false") + ")",
            kComponent);
  // The pipelines fill these while they run. sync_epg keeps the first guide failure and does not
  // overwrite it, so a text left from an earlier run would be shown as this one's.
  failure_reason.clear();
  guide_failure.clear();
  part_failure.clear();
  account_refused_in_run = false;
  if (content_store) {
    // Until the outcome replaces it: a run that never ends leaves this for the next start to see.
    content::ProviderSyncColumns started;
    started.last_sync_status = kSyncInProgressStatus;
    content_store->update_provider_sync_columns(row.id, started);
  }

  // Must be counted before the pipeline writes, as this is what the regression check compares
  // against.
  const ContentCounts previous = provider_counts(row.id);
  // A provider with nothing stored has nothing to lose and gets no snapshot. Being guarded also
  // implies that a store is attached, which the backup below depends on.
  const bool guarded = previous.channels > 0 || previous.vod > 0 || previous.series > 0;
  const std::string guard_path = content_store ? content_store->path() + ".provider_guard_" + std::to_string(row.id)
                                               : std::string();
  bool guard_saved = false;
  if (guarded) {
    // Clears what a run that ended early may have left at this path. The provider's id in the name
    // keeps the snapshots of different providers apart.
    remove_snapshot_files(guard_path);
    guard_saved = content_store->backup_to(guard_path);
    if (!guard_saved) {
      log::warning("Provider sync guard backup failed for " + row.name + "; continuing without rollback safety",
                   kComponent);
    }
  }

  bool ok = true;
  bool guide_mark = false;
  if (is_xtream(row)) {
    ok = sync_xtream(row, callback, force);
    guide_mark = row.epg_enabled;
  } else if (const auto kind = content::provider_kind(row.type);
             kind == content::ProviderKind::kM3u || kind == content::ProviderKind::kHdHomeRun) {
    ok = kind == content::ProviderKind::kM3u ? sync_m3u(row, callback, force) : sync_hdhomerun(row, callback, force);
    // The guide is fetched only after the channels went well, and its failure leaves `ok` alone:
    // the catalogue still counts as synced, and only the guide's time stamp is held back.
    guide_mark = ok && row.epg_enabled && sync_epg(row, callback, force);
  }
  if (cancel_requested) {
    // A cancelled sync keeps the status it found (a kill leaves "Syncing").
    if (content_store) {
      // Returning here comes before record_failure, so a cancelled run adds no back-off.
      content::ProviderSyncColumns found;
      found.last_sync_status = row.last_sync_status;
      content_store->update_provider_sync_columns(row.id, found);
    }
    return ok;
  }

  bool rolled_back = false;
  bool shrink_taken = false;
  if (ok && guarded) {
    const ContentCounts after = provider_counts(row.id);
    const auto refused = refused_shrink.find(row.id);
    // A smaller catalogue is taken when it comes twice with the same three counts. From 1000
    // channels, a first answer of 100 is refused and remembered. A second 100 is accepted, while
    // 101 is refused again and remembered in its place.
    const bool came_again = refused != refused_shrink.end() && refused->second == after;
    if (!is_regression(row, previous, after)) {
      // An ordinary result forgets the refused counts, so a later shrink has to come twice again.
      refused_shrink.erase(row.id);
    } else if (came_again) {
      log::warning("Sync of " + row.name + " took the smaller catalogue it had refused, as it came again (before: " +
                       counts_text(previous) + "; after: " + counts_text(after) + ")",
                   kComponent);
      refused_shrink.erase(row.id);
      shrink_taken = true;
    } else {
      refused_shrink[row.id] = after;
      // The snapshot is used only if it was written in this run. The row update further down must
      // stay after the restore, as the snapshot was taken while the row's status was in progress.
      if (guard_saved && content_store->restore_from(guard_path)) {
        log::error("Sync regression guard restored previous data for " + row.name + " (before: " +
                       counts_text(previous) + "; after: " + counts_text(after) + ")",
                   kComponent);
        ok = false;
        rolled_back = true;
      } else {
        log::error("Sync regression detected but rollback failed for " + row.name, kComponent);
      }
    }
  }
  if (guarded) remove_snapshot_files(guard_path);

  // The status the user reads in the provider's row: "Success", or why not.
  content::ProviderSyncColumns columns;
  std::string failure;
  if (ok) {
    const int64_t now = now_seconds();
    columns.last_updated = now;
    // For Xtream `guide_mark` says only that the guide is enabled, so the failure text must be
    // tested too. Without a new stamp the guide is due again sooner.
    if (guide_mark && guide_failure.empty()) columns.last_epg_updated = now;
    // A failed part or guide does not undo the success: last_updated is set, but the text replaces
    // "Success", a lost part before a lost guide. offers_kind then stops relying on the recorded
    // types until a clean sync.
    failure = !part_failure.empty() ? part_failure : guide_failure;
    columns.last_sync_status = failure.empty() ? std::string("Success") : failure;
  } else if (rolled_back) {
    failure =
        "The new catalogue was far smaller than the previous one, which was kept. Sync again to take the smaller one";
    // The prefix goes into the stored status only, while the progress report gets the plain
    // sentence.
    columns.last_sync_status = std::string(kRolledBackStatusPrefix) + failure;
  } else {
    columns.last_sync_status = failure_reason.empty() ? std::string("Failed") : failure_reason;
    failure = failure_reason.empty() ? std::string("Sync failed") : failure_reason;
  }
  if (content_store) content_store->update_provider_sync_columns(row.id, columns);
  if (ok) {
    synced_any = true;
    reset_backoff(row.id);
    // The UI's loading phases end on this record ("coreReady", "fullReady");
    // without it a window waits for them after every successful sync. A
    // guide that failed follows it, so the provider's last record says so.
    report(callback, row.name, SyncStage::Complete,
           shrink_taken ? "Sync complete. The smaller catalogue came again and replaced the previous one"
                        : "Sync complete",
           1.0);
    if (!failure.empty()) report(callback, row.name, SyncStage::Failed, failure);
  } else {
    report(callback, row.name, SyncStage::Failed, failure);
    // Recorded before the log line below, which asks for the wait that now applies. The
    // connection's fingerprint goes with it, so the failure is tied to the address and account
    // that caused it.
    record_failure(row.id, connection_fingerprint(row), account_refused_in_run);
    log::warning("Sync failed for provider: " + row.name +
                     (account_refused_in_run
                          ? std::string(" (the account was refused: not asked again until it changes or a sync is asked for)")
                          : " (will retry in " + std::to_string(backoff_seconds(row.id)) + "s)"),
                 kComponent);
  }
  return ok;
}

}  // namespace catalog::sync

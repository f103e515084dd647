// Per-provider back-off: 30 s after the first consecutive failure, doubling
// up to 300 s. The mutex is held only for one entry's lookup or update.
#include "sync/sync_engine.h"

#include <functional>
#include <string>

namespace catalog::sync {

namespace {

// Starts at 30 and doubles up to the cap, so failures 1 to 5 give 30, 60, 120, 240 and 300. The
// loop ends once the cap is reached, so a large count neither overflows nor takes longer.
int32_t delay_for(int32_t failures) {
  if (failures <= 0) return 0;
  int32_t seconds = 30;
  for (int32_t i = 1; i < failures && seconds < 300; ++i) seconds = std::min(seconds * 2, 300);
  return seconds;
}

}  // namespace

// The map's operator[] inserts a default entry for an unknown id, so even a plain query may write
// to the map. Callers must hold backoff_mutex.
BackoffState& SyncEngine::backoff_entry(int64_t provider_id) { return backoff[provider_id]; }

int32_t SyncEngine::backoff_seconds(int64_t provider_id) {
  std::lock_guard<std::mutex> lock(backoff_mutex);
  return delay_for(backoff_entry(provider_id).failure_count);
}

int32_t SyncEngine::backoff_remaining_seconds(int64_t provider_id) {
  std::lock_guard<std::mutex> lock(backoff_mutex);
  const BackoffState& state = backoff_entry(provider_id);
  if (state.failure_count == 0) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (state.next_retry <= now) return 0;
  // The cast drops fractions of a second: 0.9 s left reads as 0, so can_sync may say yes just
  // under a second early.
  return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::seconds>(state.next_retry - now).count());
}

bool SyncEngine::can_sync(int64_t provider_id) {
  {
    // This lock has its own scope because backoff_remaining_seconds takes the same non-recursive
    // mutex; holding it across that call would deadlock.
    std::lock_guard<std::mutex> lock(backoff_mutex);
    if (backoff_entry(provider_id).failure_count == 0) return true;
  }
  return backoff_remaining_seconds(provider_id) < 1;
}

void SyncEngine::record_failure(int64_t provider_id, std::size_t failed_connection, bool account_refused) {
  std::lock_guard<std::mutex> lock(backoff_mutex);
  BackoffState& state = backoff_entry(provider_id);
  ++state.failure_count;
  // Zero means the caller does not know the details, so a fingerprint from an earlier failure
  // stays.
  if (failed_connection != 0) state.failed_connection = failed_connection;
  // Overwritten at each failure: a later failure of another kind clears the refusal.
  state.account_refused = account_refused && state.failed_connection != 0;
  state.last_failure = std::chrono::steady_clock::now();
  state.next_retry = state.last_failure + std::chrono::seconds(delay_for(state.failure_count));
}

void SyncEngine::reset_backoff(int64_t provider_id) {
  std::lock_guard<std::mutex> lock(backoff_mutex);
  backoff_entry(provider_id) = BackoffState{};
}

bool SyncEngine::refused_account_unchanged(const content::ProviderRecord& row) {
  std::lock_guard<std::mutex> lock(backoff_mutex);
  const BackoffState& state = backoff_entry(row.id);
  return state.account_refused && state.failed_connection == connection_fingerprint(row);
}

std::size_t SyncEngine::connection_fingerprint(const content::ProviderRecord& row) {
  // The newlines keep neighbouring fields apart, so moving a character from the end of one field
  // to the start of the next changes the joined text.
  const std::string joined = row.type + '\n' + row.url + '\n' + row.username + '\n' + row.password + '\n' +
                             row.m3u_url + '\n' + row.xmltv_url + '\n' + row.homerun_device_id + '\n' +
                             (row.is_m3u8 ? "1" : "0");
  const std::size_t hash = std::hash<std::string>{}(joined);
  // Zero is reserved for "not known", so a real hash of 0 is moved to 1.
  return hash == 0 ? 1 : hash;
}

void SyncEngine::reset_backoff_if_connection_changed(const content::ProviderRecord& row) {
  std::lock_guard<std::mutex> lock(backoff_mutex);
  BackoffState& state = backoff_entry(row.id);
  // Without a stored fingerprint no change can be detected, so the back-off runs its course.
  if (state.failure_count == 0 || state.failed_connection == 0) return;
  if (state.failed_connection == connection_fingerprint(row)) return;
  state = BackoffState{};
}

}  // namespace catalog::sync

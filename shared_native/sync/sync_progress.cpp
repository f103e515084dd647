/*
 * Builds a progress record and hands it to the callback at once; the record that ends a phase
 * takes the same path with its count made readable.
 */
#include "sync/sync_progress.h"

#include <cstddef>

namespace catalog::sync {

void report(const ProgressCallback& callback, const std::string& provider_name, SyncStage stage,
            const std::string& message, double fraction) {
  if (!callback) return;
  SyncProgress record;
  record.provider_name = provider_name;
  record.stage = stage;
  record.fraction = fraction;
  record.message = message;
  callback(record);
}

namespace {
std::string grouped(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  // Goes from right to left, so a comma never shifts a place still to come: 1234567 gets one at 4,
  // then at 1, giving 1,234,567.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return (value < 0 ? "-" : "") + digits;
}
}  // namespace

void report_stored(const ProgressCallback& callback, const std::string& provider_name, SyncStage stage,
                   int64_t count) {
  const char* kind = stage == SyncStage::Vod ? "Movies: " : stage == SyncStage::Series ? "Series: " : "Live channels: ";
  report(callback, provider_name, stage, kind + grouped(count), 1.0);
}

}  // namespace catalog::sync

#include "sync/sync_progress.h"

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

}  // namespace catalog::sync

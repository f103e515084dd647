#pragma once
// Progress records of one pipeline download, so that a slow panel's long
// transfer is seen moving: "<label> 3.4 MB of 44.0 MB" with the fraction of
// the announced size (held below 1.0, which means "stored"), or
// "<label> 3.4 MB" when no size was announced: one each half second after
// the start (the download's own callback comes at least once a second, so a
// record does too), none for a transfer done within the first half second.

#include <cstdint>
#include <functional>
#include <string>

#include "sync/sync_progress.h"

namespace catalog::sync {

using ByteProgress = std::function<void(uint64_t received, uint64_t total)>;

// Empty when `callback` is.
ByteProgress transfer_progress(const ProgressCallback& callback, const std::string& provider_name, SyncStage stage,
                               const std::string& label);

// Decimal megabytes with one place ("0.2 MB", "44.0 MB").
std::string megabytes_text(uint64_t bytes);

}  // namespace catalog::sync

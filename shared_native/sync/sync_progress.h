#pragma once
// Progress records of a refresh or provider sync. A callback is called
// synchronously on the thread that runs the sync; an empty callback drops
// every record (emitters test it before building one).

#include <cstdint>
#include <functional>
#include <string>

namespace catalog::sync {

enum class SyncStage : int32_t {
  Idle = 0,
  Categories = 1,
  Channels = 2,
  Vod = 3,
  Series = 4,
  Epg = 5,
  Complete = 6,
  Failed = 7,
};

struct SyncProgress {
  std::string provider_name;
  SyncStage stage = SyncStage::Idle;
  int32_t total = 0;
  int32_t current = 0;
  double fraction = 0.0;
  std::string message;
};

using ProgressCallback = std::function<void(const SyncProgress&)>;

// Sends one record {name, stage, 0, 0, fraction, message} when `callback` is set.
void report(const ProgressCallback& callback, const std::string& provider_name, SyncStage stage,
            const std::string& message, double fraction = 0.0);

// The record that ends a kind's phase once its list is stored and usable:
// fraction 1.0 and "Live channels: <n>", "Movies: <n>" or "Series: <n>"
// (stage Channels, Vod or Series), with the count grouped by commas.
void report_stored(const ProgressCallback& callback, const std::string& provider_name, SyncStage stage,
                   int64_t count);

}  // namespace catalog::sync

#pragma once
// Where a guide import spends its time. An import installs an
// ImportTimingScope on its thread; ImportTimers add the time of one step to
// the installed record. Everything is a no-op while import timing is off.
// Thread-local: each thread times only its own import.

#include <chrono>
#include <cstdint>
#include <string>

namespace catalog::epg {

class ImportTimingScope {
 public:
  ImportTimingScope();
  ~ImportTimingScope();
  ImportTimingScope(const ImportTimingScope&) = delete;
  ImportTimingScope& operator=(const ImportTimingScope&) = delete;
};

class ImportTimer {
 public:
  enum Kind { kParse, kFlush, kCommit, kFeed, kFinish };
  explicit ImportTimer(Kind kind);
  ~ImportTimer() { stop(); }
  ImportTimer(const ImportTimer&) = delete;
  ImportTimer& operator=(const ImportTimer&) = delete;
  void stop();

 private:
  Kind kind_;
  bool running_;
  std::chrono::steady_clock::time_point began_;
};

// Counts one call of the chunk callback, one flush and its records.
void count_feed_call();
void count_flush(uint64_t programmes);

void log_memory_import_timing(int64_t programmes_in_db);
struct StreamingThresholds {
  int32_t flush_threshold;
  uint64_t flush_bytes;
  int32_t commit_threshold;
};
void log_streaming_import_timing(const StreamingThresholds& thresholds, int64_t programmes_in_db);

// "<n>B", or with two decimals "KB", "MB", "GB" from 1024, 1048576, 1073741824.
std::string format_bytes(uint64_t count);

}  // namespace catalog::epg

#pragma once
// Where a guide import spends its time. An import installs an
// ImportTimingScope on its thread (a fresh ingest::XmltvTiming record as
// ingest::current_xmltv_timing while timing is on, none while it is off, the
// previous pointer put back at scope end); ImportTimers and the counters add
// to the installed record. Everything is a no-op while timing is off.
// Thread-local: each thread times only its own import.

#include <chrono>
#include <cstdint>
#include <string>

#include "ingest/xmltv_timing.h"

namespace catalog::epg {

class ImportTimingScope {
 public:
  ImportTimingScope();
  ~ImportTimingScope();
  ImportTimingScope(const ImportTimingScope&) = delete;
  ImportTimingScope& operator=(const ImportTimingScope&) = delete;

  // Milliseconds since the scope began.
  double elapsed_ms() const;
  int64_t parse_ns = 0;

 private:
  ingest::XmltvTiming record_;
  ingest::XmltvTiming* previous_;
  std::chrono::steady_clock::time_point began_;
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

// Counts one call of the chunk callback; one flush and the records it handled.
void count_feed_call();
void count_flush(uint64_t programmes);
// Adds writing time spent on another thread to this thread's flush figure.
void add_flush_time(int64_t ns);

void log_memory_import_timing(const ImportTimingScope& scope, int64_t programmes_in_db);
struct StreamingThresholds {
  int32_t flush_threshold;
  uint64_t flush_bytes;
  int32_t commit_threshold;
};
void log_streaming_import_timing(const ImportTimingScope& scope, const StreamingThresholds& thresholds,
                                 int64_t programmes_in_db);

// "<n>B", or with two decimals "KB", "MB", "GB" from 1024, 1048576, 1073741824.
std::string format_bytes(uint64_t count);

}  // namespace catalog::epg

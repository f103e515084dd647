/*
 * Measures the stages of a guide import and logs them as one line. A scope publishes its record
 * while it lives, timers and counters add to whichever record is active, and the log functions
 * read it, so they must run before the scope ends. When timing is switched off no record is
 * published, and the timers, counters and log functions do nothing.
 */
#include "epg/import_timing.h"

#include <cstdio>

#include "frame/logger.h"

namespace catalog::epg {

namespace {

// Parse time is kept on the scope and not in the shared record, so a parse timer needs this
// pointer. It is per thread: a timer stopped on a thread without a scope drops its parse time.
thread_local ImportTimingScope* current_scope = nullptr;

int64_t since_ns(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count();
}

// Takes nanoseconds and prints milliseconds: 1234567 becomes "1.23".
std::string ms(int64_t ns) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(ns) / 1e6);
  return buf;
}

}  // namespace

ImportTimingScope::ImportTimingScope()
    : previous_(ingest::current_xmltv_timing), began_(std::chrono::steady_clock::now()) {
  ingest::current_xmltv_timing = ingest::xmltv_timing_enabled() ? &record_ : nullptr;
  current_scope = ingest::current_xmltv_timing ? this : nullptr;
}

ImportTimingScope::~ImportTimingScope() {
  ingest::current_xmltv_timing = previous_;
  current_scope = nullptr;
}

double ImportTimingScope::elapsed_ms() const { return static_cast<double>(since_ns(began_)) / 1e6; }

ImportTimer::ImportTimer(Kind kind)
    : kind_(kind), running_(ingest::active_xmltv_timing() != nullptr), began_(std::chrono::steady_clock::now()) {}

void ImportTimer::stop() {
  if (!running_) return;
  // Cleared first, so a second stop() adds nothing.
  running_ = false;
  // Looked up again because the scope may have ended since the timer started.
  ingest::XmltvTiming* record = ingest::active_xmltv_timing();
  if (!record) return;
  const int64_t ns = since_ns(began_);
  switch (kind_) {
    case kParse:
      if (current_scope) current_scope->parse_ns += ns;
      break;
    case kFlush: record->flush += ns; break;
    case kCommit: record->commit += ns; break;
    case kFeed: record->feed += ns; break;
    case kFinish: record->finish += ns; break;
  }
}

void count_feed_call() {
  if (auto* record = ingest::active_xmltv_timing()) ++record->feed_calls;
}

void count_flush(uint64_t programmes) {
  if (auto* record = ingest::active_xmltv_timing()) {
    ++record->flushes;
    record->programmes_flushed += static_cast<int64_t>(programmes);
  }
}

void add_flush_time(int64_t ns) {
  if (auto* record = ingest::active_xmltv_timing()) record->flush += ns;
}

void log_memory_import_timing(const ImportTimingScope& scope, int64_t programmes_in_db) {
  const ingest::XmltvTiming* t = ingest::active_xmltv_timing();
  if (!t) return;
  // elapsed_ms() is turned back into nanoseconds because ms() expects them: 12.5 becomes 12500000
  // and prints as "12.50".
  log::info("XMLTV timing (ingest_xmltv): total=" + ms(static_cast<int64_t>(scope.elapsed_ms() * 1e6)) +
                "ms parse=" + ms(scope.parse_ns) + "ms db_loop=" + ms(t->flush) + "ms commit=" + ms(t->commit) +
                "ms programmes=" + std::to_string(programmes_in_db),
            "XMLTVTiming");
}

void log_streaming_import_timing(const ImportTimingScope& scope, const StreamingThresholds& th,
                                 int64_t programmes_in_db) {
  ingest::XmltvTiming* t = ingest::active_xmltv_timing();
  if (!t) return;
  // The total is also stored in the record, which is why the pointer is not const here, unlike in
  // the in-memory variant.
  t->total = static_cast<int64_t>(scope.elapsed_ms() * 1e6);
  log::info("XMLTV timing (ingest_xmltv_file_streaming): total=" + ms(t->total) + "ms inflate=" + ms(t->inflate) +
                "ms io_cb=" + ms(t->io_cb) + "ms feed=" + ms(t->feed) + "ms flush=" + ms(t->flush) +
                "ms finish=" + ms(t->finish) + "ms commit=" + ms(t->commit) +
                "ms compressed=" + format_bytes(static_cast<uint64_t>(t->compressed)) +
                " decompressed=" + format_bytes(static_cast<uint64_t>(t->decompressed)) +
                " flush_th=" + std::to_string(th.flush_threshold) + " flush_bytes=" + format_bytes(th.flush_bytes) +
                " commit_th=" + std::to_string(th.commit_threshold) + " feed_calls=" + std::to_string(t->feed_calls) +
                " flushes=" + std::to_string(t->flushes) +
                " programme_fallbacks=" + std::to_string(t->programme_fallbacks) +
                " programmes_flushed=" + std::to_string(t->programmes_flushed) +
                " programmes_db=" + std::to_string(programmes_in_db),
            "XMLTVTiming");
}

std::string format_bytes(uint64_t count) {
  const struct {
    uint64_t unit;
    const char* name;
  } units[] = {{1073741824ull, "GB"}, {1048576ull, "MB"}, {1024ull, "KB"}};
  // Largest unit first, so the first match wins: 1536 gives "1.50KB" and 1023 falls through to
  // "1023B". The unit is chosen before rounding, so 1048575 prints as "1024.00KB", not as 1 MB.
  for (const auto& u : units) {
    if (count >= u.unit) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f%s", static_cast<double>(count) / static_cast<double>(u.unit), u.name);
      return buf;
    }
  }
  return std::to_string(count) + "B";
}

}  // namespace catalog::epg

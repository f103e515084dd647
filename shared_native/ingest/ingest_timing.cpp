/*
 * Measures one ingest from the construction of a stack object to its destruction and logs the
 * total with the phases that were marked. A mark stores a steady-clock time, and line() turns
 * neighbouring marks into durations, so they should be set in the order read, parse, db. With
 * timing off, the constructor, the marks and the destructor leave the clock and the log alone.
 */
#include "ingest/ingest_timing.h"

#include <cstdio>
#include <cstdlib>

#include "frame/logger.h"
#include "ingest/xmltv_timing.h"

namespace catalog::content {

bool ingest_timing_enabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("CATALOG_LOG_INGEST_TIMING");
    return value && value[0] != '\0' && value[0] != '0';
  }();
  return enabled;
}

IngestTiming::IngestTiming(std::string label_text) : enabled(ingest_timing_enabled()), label(std::move(label_text)) {
  if (enabled) start = ingest::steady_clock_ns();
}

IngestTiming::~IngestTiming() {
  if (!enabled) return;
  // An exception leaving a destructor would end the process, so a line that cannot be built or
  // logged is dropped.
  try {
    log::info(line(), "IngestTiming");
  } catch (...) {
  }
}

void IngestTiming::mark_read() {
  if (!enabled) return;
  read_mark = ingest::steady_clock_ns();
  has_read = true;
}
void IngestTiming::mark_parse() {
  if (!enabled) return;
  parse_mark = ingest::steady_clock_ns();
  has_parse = true;
}
void IngestTiming::mark_db() {
  if (!enabled) return;
  db_mark = ingest::steady_clock_ns();
  has_db = true;
}

namespace {
// Fixed two decimals without the C library's locale-dependent point.
std::string milliseconds(int64_t nanoseconds) {
  const bool negative = nanoseconds < 0;
  // Negating as unsigned keeps even the smallest int64 well defined.
  const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(nanoseconds) : uint64_t(nanoseconds);
  // Rounds to the nearest hundredth: 1234567 ns gives 1239567 / 10000 = 123, printed as "1.23".
  const uint64_t hundredths = (magnitude + 5000) / 10000;
  char text[48];
  std::snprintf(text, sizeof text, "%s%llu.%02llu", negative ? "-" : "", (unsigned long long)(hundredths / 100),
                (unsigned long long)(hundredths % 100));
  return text;
}
}  // namespace

std::string IngestTiming::line() const {
  std::string out = label + " total=" + milliseconds(ingest::steady_clock_ns() - start) + "ms";
  if (has_read) out += " read=" + milliseconds(read_mark - start) + "ms";
  if (has_parse) out += " parse=" + milliseconds(parse_mark - (has_read ? read_mark : start)) + "ms";
  if (has_db) {
    // A phase that was not marked is counted into the next one that was.
    const int64_t from = has_parse ? parse_mark : has_read ? read_mark : start;
    out += " db=" + milliseconds(db_mark - from) + "ms";
  }
  if (bytes) out += " bytes=" + std::to_string(bytes);
  if (items) out += " items=" + std::to_string(items);
  if (!note.empty()) out += " " + note;
  return out;
}

}  // namespace catalog::content

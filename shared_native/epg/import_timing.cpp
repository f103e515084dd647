#include "epg/import_timing.h"

#include <cstdio>

namespace catalog::epg {

ImportTimingScope::ImportTimingScope() = default;
ImportTimingScope::~ImportTimingScope() = default;

ImportTimer::ImportTimer(Kind kind) : kind_(kind), running_(false) {}

void ImportTimer::stop() { running_ = false; }

void count_feed_call() {}
void count_flush(uint64_t) {}
void log_memory_import_timing(int64_t) {}
void log_streaming_import_timing(const StreamingThresholds&, int64_t) {}

std::string format_bytes(uint64_t count) {
  const struct {
    uint64_t unit;
    const char* name;
  } units[] = {{1073741824ull, "GB"}, {1048576ull, "MB"}, {1024ull, "KB"}};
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

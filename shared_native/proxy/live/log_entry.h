#pragma once
// One record of the live sessions' diagnostic log, as it is forwarded into
// the proxy log. Plain value type.

#include <cstdint>
#include <map>
#include <string>

namespace vp {

struct LogEntry {
  int64_t timestamp_ms = 0;  // wall clock, milliseconds since 1970-01-01 UTC
  std::string session_id;    // "<provider id>_<channel id>", or empty
  std::string component;     // e.g. "ProxyManager"
  int32_t level = 1;         // 0 DEBUG, 1 INFO, 2 WARNING, 3 ERROR
  std::string message;
  std::map<std::string, std::string> metadata;  // sorted by key
};

}  // namespace vp

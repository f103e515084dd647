#pragma once
// The live road's in-memory diagnostic log: the newest 1000 records, read
// back by the debug routes while a stream plays (its process-wide counters
// are in iptv_metrics.h).
//
// One IptvLog belongs to one proxy: its sessions, engines and adapters write
// into it, its listener forwards to that proxy's log only (and so, at each
// record's level, to the core's logger), and its minimum level is switched
// per proxy. Records below the minimum level are not kept; `keeps` lets a
// writer leave such a record unbuilt. Records have their URLs masked before they are
// stored, so no debug answer or forwarded line shows an upstream URL's path,
// query or user information.
//
// Threads: any thread may log or read. The listener is called under the log's
// lock and must not log into the same IptvLog (the lock is not recursive).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "proxy/live/log_entry.h"

namespace vp {

enum IptvLevel : int32_t { kIptvDebug = 0, kIptvInfo = 1, kIptvWarning = 2, kIptvError = 3 };

class IptvLog {
 public:
  using Listener = std::function<void(const LogEntry&)>;
  static constexpr size_t kMaxEntries = 1000;

  void log(const std::string& session_id, const std::string& component, int32_t level, const std::string& message,
           const std::map<std::string, std::string>& metadata = {});
  // The newest `max_count` records whose session is `filter` (all when
  // empty), oldest first; a copy.
  std::deque<LogEntry> entries(const std::string& filter, size_t max_count) const;
  std::string to_json(const std::string& filter, size_t max_count) const;
  void set_min_level(int32_t level) { min_level_.store(level); }
  bool keeps(int32_t level) const { return level >= min_level_.load(); }
  int32_t min_level() const { return min_level_.load(); }
  void set_listener(Listener listener);

 private:
  mutable std::mutex lock_;
  Listener listener_;
  std::deque<LogEntry> entries_;
  std::atomic<int32_t> min_level_{kIptvInfo};
};

}  // namespace vp

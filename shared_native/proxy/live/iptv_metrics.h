#pragma once
// The live road's process-wide counters, read back by "/debug/iptv/metrics".

#include <cstdint>
#include <mutex>
#include <string>

namespace vp {

// Process-wide counters of the live road; every operation takes the lock.
class IptvMetrics {
 public:
  static IptvMetrics& instance();
  void add_segment(uint64_t bytes, int64_t duration_ms);
  void add_transferred(uint64_t bytes);
  void count_reconnect(bool success);
  void count_stall();
  std::string to_json() const;

 private:
  mutable std::mutex lock_;
  int64_t total_segments_ = 0;
  uint64_t total_segment_bytes_ = 0;
  int64_t total_segment_time_ms_ = 0;
  int64_t max_segment_time_ms_ = 0;
  int64_t total_connections_ = 0;
  int64_t total_ttfb_ms_ = 0;
  int64_t max_ttfb_ms_ = 0;
  int64_t total_reconnects_ = 0;
  int64_t successful_reconnects_ = 0;
  int64_t total_stalls_ = 0;
  uint64_t total_bytes_transferred_ = 0;
};

// "%f"-free default stream form of a double: six significant digits.
std::string format_double(double value);

}  // namespace vp

/*
 * Keeps running totals under one lock and derives averages and rates only when the JSON is built,
 * so the figures of one report belong to the same moment.
 */
#include "proxy/live/iptv_metrics.h"

#include <algorithm>
#include <locale>
#include <sstream>

namespace vp {

std::string format_double(double value) {
  std::ostringstream out;
  // The classic locale keeps the decimal point a dot; a global locale with a decimal comma would
  // break the JSON. 1234567.0 comes out as 1.23457e+06, still a valid JSON number.
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

IptvMetrics& IptvMetrics::instance() {
  // Built on the first call; the language makes that initialisation happen once even when threads
  // race for it.
  static IptvMetrics metrics;
  return metrics;
}

void IptvMetrics::add_segment(uint64_t bytes, int64_t duration_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  ++total_segments_;
  total_segment_bytes_ += bytes;
  total_segment_time_ms_ += duration_ms;
  max_segment_time_ms_ = std::max(max_segment_time_ms_, duration_ms);
}

void IptvMetrics::add_transferred(uint64_t bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  total_bytes_transferred_ += bytes;
}

void IptvMetrics::count_reconnect(bool success) {
  std::lock_guard<std::mutex> guard(lock_);
  // Failed attempts count here too, so the success rate stays between 0 and 1.
  ++total_reconnects_;
  if (success) ++successful_reconnects_;
}

void IptvMetrics::count_stall() {
  std::lock_guard<std::mutex> guard(lock_);
  ++total_stalls_;
}

std::string IptvMetrics::to_json() const {
  std::lock_guard<std::mutex> guard(lock_);
  // `part` is a double, so 100 ms over 3 segments gives 33.3333, not 33. `none` stands in while
  // nothing was counted, as 0/0 would print a NaN that JSON does not have: averages then read 0,
  // the reconnect rate 1.
  auto ratio = [](double part, int64_t whole, double none) { return whole == 0 ? none : part / whole; };
  std::string out = "{";
  auto field = [&out](const char* name, const std::string& value) {
    // Longer than the opening brace means a field is already there. Names and values go in
    // unescaped, so callers pass plain names and finished numbers.
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":";
    out += value;
  };
  field("total_bytes_transferred", std::to_string(total_bytes_transferred_));
  field("total_segments", std::to_string(total_segments_));
  field("total_segment_bytes", std::to_string(total_segment_bytes_));
  field("avg_segment_time_ms", format_double(ratio(total_segment_time_ms_, total_segments_, 0)));
  field("max_segment_time_ms", std::to_string(max_segment_time_ms_));
  field("total_connections", std::to_string(total_connections_));
  field("avg_ttfb_ms", format_double(ratio(total_ttfb_ms_, total_connections_, 0)));
  field("max_ttfb_ms", std::to_string(max_ttfb_ms_));
  field("total_reconnects", std::to_string(total_reconnects_));
  field("successful_reconnects", std::to_string(successful_reconnects_));
  field("reconnect_success_rate", format_double(ratio(successful_reconnects_, total_reconnects_, 1)));
  field("total_stalls", std::to_string(total_stalls_));
  return out + "}";
}

}  // namespace vp

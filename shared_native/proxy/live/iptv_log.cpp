#include "proxy/live/iptv_log.h"

#include <algorithm>
#include <chrono>
#include <locale>
#include <sstream>

#include "frame/json_writer.h"
#include "proxy/url_mask.h"

namespace vp {
namespace {

const char* level_name(int32_t level) {
  switch (level) {
    case kIptvDebug: return "DEBUG";
    case kIptvInfo: return "INFO";
    case kIptvWarning: return "WARNING";
    case kIptvError: return "ERROR";
    default: return "";
  }
}

int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string format_double(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

void IptvLog::log(const std::string& session_id, const std::string& component, int32_t level,
                  const std::string& message, const std::map<std::string, std::string>& metadata) {
  if (level < min_level_.load()) return;
  LogEntry entry;
  entry.timestamp_ms = wall_clock_ms();
  entry.session_id = mask_urls(session_id);
  entry.component = mask_urls(component);
  entry.level = level;
  entry.message = mask_urls(message);
  for (const auto& [key, value] : metadata) entry.metadata.emplace(key, mask_urls(value));
  std::lock_guard<std::mutex> guard(lock_);
  entries_.push_back(std::move(entry));
  if (entries_.size() > kMaxEntries) entries_.pop_front();
  if (listener_) listener_(entries_.back());
}

std::deque<LogEntry> IptvLog::entries(const std::string& filter, size_t max_count) const {
  std::deque<LogEntry> taken;
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = entries_.rbegin(); it != entries_.rend() && taken.size() < max_count; ++it) {
    if (filter.empty() || it->session_id == filter) taken.push_front(*it);
  }
  return taken;
}

std::string IptvLog::to_json(const std::string& filter, size_t max_count) const {
  catalog::json::JsonWriter json;
  json.begin_array();
  for (const LogEntry& entry : entries(filter, max_count)) {
    json.begin_object();
    json.field_int("timestamp_ms", entry.timestamp_ms);
    json.field_string("session_id", entry.session_id);
    json.field_string("component", entry.component);
    json.field_string("level", level_name(entry.level));
    json.field_string("message", entry.message);
    if (!entry.metadata.empty()) {
      json.key("metadata");
      json.begin_object();
      for (const auto& [key, value] : entry.metadata) json.field_string(key.c_str(), value);
      json.end_object();
    }
    json.end_object();
  }
  json.end_array();
  return json.str();
}

void IptvLog::set_listener(Listener listener) {
  std::lock_guard<std::mutex> guard(lock_);
  listener_ = std::move(listener);
}

IptvMetrics& IptvMetrics::instance() {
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
  ++total_reconnects_;
  if (success) ++successful_reconnects_;
}

void IptvMetrics::count_stall() {
  std::lock_guard<std::mutex> guard(lock_);
  ++total_stalls_;
}

std::string IptvMetrics::to_json() const {
  std::lock_guard<std::mutex> guard(lock_);
  auto ratio = [](double part, int64_t whole, double none) { return whole == 0 ? none : part / whole; };
  std::string out = "{";
  auto field = [&out](const char* name, const std::string& value) {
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

/*
 * Turns each kept record into a masked, timestamped entry in a bounded queue, and reads that queue
 * back as copies or as JSON. The level check and the masking run before the lock is taken;
 * storing, trimming and the listener call share one hold of it, so the listener gets records in
 * the order they are stored.
 */
#include "proxy/live/iptv_log.h"

#include <chrono>

#include "frame/credential_mask.h"
#include "frame/json_writer.h"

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

std::string masked(const std::string& text) {
  return catalog::log::mask_credentials(text, catalog::log::UrlDetail::kOrigin);
}

}  // namespace

void IptvLog::log(const std::string& session_id, const std::string& component, int32_t level,
                  const std::string& message, const std::map<std::string, std::string>& metadata) {
  if (!keeps(level)) return;
  LogEntry entry;
  entry.timestamp_ms = wall_clock_ms();
  // entries compares its filter with this stored, masked form of the id.
  entry.session_id = masked(session_id);
  entry.component = masked(component);
  entry.level = level;
  entry.message = masked(message);
  // When two keys mask to the same text, emplace keeps the first and drops the second.
  for (const auto& [key, value] : metadata) entry.metadata.emplace(masked(key), masked(value));
  std::lock_guard<std::mutex> guard(lock_);
  entries_.push_back(std::move(entry));
  // One record comes in per call, so one out is enough: the 1001st push drops the oldest.
  if (entries_.size() > kMaxEntries) entries_.pop_front();
  if (listener_) listener_(entries_.back());
}

std::deque<LogEntry> IptvLog::entries(const std::string& filter, size_t max_count) const {
  std::deque<LogEntry> taken;
  std::lock_guard<std::mutex> guard(lock_);
  // Walks from the newest back and pushes to the front, which restores the order: of A, B, C with
  // max_count 2 it takes C, then B, and returns B, C.
  for (auto it = entries_.rbegin(); it != entries_.rend() && taken.size() < max_count; ++it) {
    if (filter.empty() || it->session_id == filter) taken.push_front(*it);
  }
  return taken;
}

std::string IptvLog::to_json(const std::string& filter, size_t max_count) const {
  catalog::json::JsonWriter json;
  json.begin_array();
  // The loop runs over a copy, so the lock is already free while the JSON is built.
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

}  // namespace vp

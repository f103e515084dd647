#include "proxy/proxy_log.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "frame/credential_mask.h"

namespace vp {

void ProxyLog::set_callback(Callback callback) {
  Callback old;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(callback_, std::move(callback));
    has_callback_ = static_cast<bool>(callback_);
  }
}

void ProxyLog::set_c_callback(vod_proxy_log_callback callback, void* user_data) {
  if (!callback) {
    set_callback(nullptr);
    return;
  }
  set_callback([callback, user_data](const std::string& line) {
    char* copy = static_cast<char*>(std::malloc(line.size() + 1));
    if (!copy) return;
    std::memcpy(copy, line.c_str(), line.size() + 1);
    callback(copy, user_data);
  });
}

void ProxyLog::stop() {
  running_ = false;
  set_callback(nullptr);
}

int32_t ProxyLog::line_level(std::string_view line) {
  if (line.size() < 3 || line[0] != '[' || line[2] != ']') return 1;
  switch (line[1]) {
    case 'E': return 0;
    case 'I': return 1;
    case 'D': return 2;
    case 'T': return 3;
    default: return 1;
  }
}

void ProxyLog::emit(const std::string& line) {
  if (!running_.load()) return;
  std::lock_guard lock(mutex_);
  if (!callback_ || line_level(line) > level_.load()) return;
  try {
    callback_(catalog::log::mask_credentials(line, catalog::log::UrlDetail::kOrigin));
  } catch (...) {
  }
}

std::string ProxyLog::format_iptv_entry(const LogEntry& entry) {
  static constexpr const char* kTags[] = {"[DEBUG]", "[INFO]", "[WARN]", "[ERROR]"};
  std::string line = "[IPTV]";
  if (entry.level >= 0 && entry.level <= 3) line += kTags[entry.level];
  line += "[" + entry.session_id + "][" + entry.component + "] " + entry.message;
  if (!entry.metadata.empty()) {
    line += " {";
    bool first = true;
    for (const auto& [key, value] : entry.metadata) {
      if (!first) line += ", ";
      first = false;
      line += key + ": " + value;
    }
    line += "}";
  }
  return line;
}

}  // namespace vp

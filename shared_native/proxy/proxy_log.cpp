/*
 * Filters log lines by running state and threshold, masks credentials in them, and hands them to
 * two receivers: the logger through a queueing feed, and one callback. Both emit and emit_iptv end
 * in deliver, where the text is masked before it leaves. The atomics are read without the lock so
 * that unwanted lines are dropped cheaply, while callback_ itself is touched only under mutex_.
 */
#include "proxy/proxy_log.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "frame/credential_mask.h"

namespace vp {

void ProxyLog::set_callback(Callback callback) {
  // Declared outside the locked scope so that the replaced callback, with whatever it captured, is
  // destroyed after mutex_ is released.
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
  // Clearing running first turns new lines away. Removing the callback then waits for mutex_, so a
  // delivery in progress ends before the flush.
  running_ = false;
  set_callback(nullptr);
  feed_.flush();
}

int32_t ProxyLog::line_level(std::string_view line) {
  // "[D" is too short and "[Dx" lacks the bracket in third place, so both count as normal lines.
  if (line.size() < 3 || line[0] != '[' || line[2] != ']') return 1;
  switch (line[1]) {
    case 'E': return 0;
    case 'I': return 1;
    case 'D': return 2;
    case 'T': return 3;
    default: return 1;
  }
}

catalog::log::Level ProxyLog::logger_level(int32_t line_level) {
  if (line_level <= 0) return catalog::log::kError;
  return line_level == 1 ? catalog::log::kInfo : catalog::log::kDebug;
}

catalog::log::Level ProxyLog::logger_level_of_record(int32_t record_level) {
  // Record levels rise with severity (3 is an error) while line levels fall (0 is an error), so
  // the two mappings are not interchangeable.
  switch (record_level) {
    case 0: return catalog::log::kDebug;
    case 2: return catalog::log::kWarning;
    case 3: return catalog::log::kError;
    default: return catalog::log::kInfo;
  }
}

namespace {

constexpr int32_t kRecordLineLevel = 1;  // a record is a normal line for the threshold

std::string masked(const std::string& text) {
  return catalog::log::mask_credentials(text, catalog::log::UrlDetail::kOrigin);
}

}  // namespace

void ProxyLog::emit(const std::string& line) {
  if (!running_.load()) return;
  const int32_t level = line_level(line);
  if (level > level_.load()) return;
  deliver(logger_level(level), "VodProxy", line, line);
}

void ProxyLog::emit_iptv(const LogEntry& entry) {
  if (!running_.load() || kRecordLineLevel > level_.load()) return;
  const catalog::log::Level at = logger_level_of_record(entry.level);
  // Returns before the two texts of a record are built when neither receiver would take them.
  if (!has_callback_.load() && !logger_takes(at)) return;
  deliver(at, "IPTV", iptv_entry_text(entry), format_iptv_entry(entry));
}

void ProxyLog::deliver(catalog::log::Level at, const char* component, const std::string& logger_text,
                       const std::string& callback_line) {
  std::string masked_logger_text;
  if (catalog::log::Logger* logger = logger_.load(); logger && logger->enabled(at)) {
    masked_logger_text = masked(logger_text);
    feed_.push(*logger, at, masked_logger_text, component, at == catalog::log::kError);
  }
  if (!has_callback_.load()) return;
  // Equal addresses mean emit passed one string twice, so the copy masked for the logger is
  // reused. A record has two different texts, and an empty copy means that the logger took
  // nothing; both are masked here.
  const std::string line =
      &logger_text == &callback_line && !masked_logger_text.empty() ? masked_logger_text : masked(callback_line);
  std::lock_guard lock(mutex_);
  // Looked at again because the callback may have been removed since the unlocked check.
  if (!callback_) return;
  try {
    callback_(line);
  } catch (...) {
  }
}

std::string ProxyLog::format_iptv_entry(const LogEntry& entry) {
  static constexpr const char* kTags[] = {"[DEBUG]", "[INFO]", "[WARN]", "[ERROR]"};
  std::string line = "[IPTV]";
  // The range check keeps a level such as 7 from indexing past the four tags.
  if (entry.level >= 0 && entry.level <= 3) line += kTags[entry.level];
  return line + iptv_entry_text(entry);
}

std::string ProxyLog::iptv_entry_text(const LogEntry& entry) {
  std::string line = "[" + entry.session_id + "][" + entry.component + "] " + entry.message;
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

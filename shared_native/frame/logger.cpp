#include "frame/logger.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "frame/credential_mask.h"
#include "frame/log_text.h"

namespace catalog::log {

int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string capped(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t cut = max_bytes;
  // Back to the first byte of a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size() - cut) + " more bytes)";
}

namespace {
// No message of a line is longer than this; the rest is left out, counted.
constexpr std::size_t kMaxMessageBytes = 2048;
}  // namespace

Logger& Logger::instance() {
  static Logger logger;
  return logger;
}

std::optional<int32_t> Logger::parse_level(const char* text) {
  if (!text) return std::nullopt;
  static constexpr struct {
    const char* name;
    int32_t level;
  } kNames[] = {{"DEBUG", kDebug}, {"INFO", kInfo},   {"WARNING", kWarning},
                {"WARN", kWarning}, {"ERROR", kError}, {"NONE", kNone}};
  for (const auto& entry : kNames) {
    if (std::strcmp(text, entry.name) == 0) return entry.level;
  }
  return std::nullopt;
}

std::string Logger::format_elapsed(int64_t elapsed_ns) {
  if (elapsed_ns < 0) elapsed_ns = 0;
  const int64_t seconds = elapsed_ns / 1000000000;
  const int64_t millis = (elapsed_ns % 1000000000) / 1000000;
  char buf[40];
  std::snprintf(buf, sizeof buf, "+%lld.%03llds", static_cast<long long>(seconds), static_cast<long long>(millis));
  return buf;
}

void Logger::start_once(const char* level_text) {
  bool expected = false;
  if (!started_.compare_exchange_strong(expected, true)) return;
  start_ns_ = steady_now_ns();
  if (auto parsed = parse_level(level_text)) level_ = *parsed;
}

void Logger::start_once() { start_once(std::getenv("CATALOG_LOG_LEVEL")); }

void Logger::write(const std::string& level_tag, const std::string& message, const std::string& component) {
  write_masked(level_tag, mask_credentials(message), mask_credentials(component), steady_now_ns());
}

void Logger::write_masked(const std::string& level_tag, const std::string& message, const std::string& component,
                          int64_t at_ns) {
  std::string line;
  line.reserve(std::min(message.size(), kMaxMessageBytes + 32) + component.size() + 32);
  line += '[';
  line += started_ ? format_elapsed(at_ns - start_ns_) : std::string("?");
  line += ']';
  if (!component.empty()) {
    line += '[';
    line += component;
    line += ']';
  }
  line += ' ';
  line += level_tag;
  line += ' ';
  if (message.size() > kMaxMessageBytes) {
    line += capped(message, kMaxMessageBytes);
  } else {
    line += message;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

const char* Logger::level_tag(Level at) {
  switch (at) {
    case kDebug: return "";
    case kInfo: return "[INFO]";
    case kWarning: return "[WARNING]";
    case kError: return "[ERROR]";
    case kNone: break;
  }
  return "";
}

void debug(const std::string& message, const std::string& component) { Logger::instance().log(kDebug, message, component); }
void info(const std::string& message, const std::string& component) { Logger::instance().log(kInfo, message, component); }
void warning(const std::string& message, const std::string& component) {
  Logger::instance().log(kWarning, message, component);
}
void error(const std::string& message, const std::string& component) { Logger::instance().log(kError, message, component); }

}  // namespace catalog::log

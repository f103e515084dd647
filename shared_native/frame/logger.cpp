#include "frame/logger.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "frame/credential_mask.h"
#include "frame/log_line.h"
#include "frame/log_sink.h"
#include "frame/log_text.h"

namespace catalog::log {

int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {
constexpr std::size_t kMaxMessageBytes = kLineMessageBytes;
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

void Logger::write(Level at, const std::string& message, const std::string& component) {
  write_masked(at, mask_credentials(message), mask_credentials(component), steady_now_ns());
}

void Logger::write_masked(Level at, const std::string& message, const std::string& component, int64_t at_ns) {
  std::string text;
  text.reserve(std::min(message.size(), kMaxMessageBytes + 32) + 16);
  text += '[';
  text += started_ ? format_elapsed(at_ns - start_ns_) : std::string("?");
  text += "] ";
  if (message.size() > kMaxMessageBytes) {
    text += capped(message, kMaxMessageBytes);
  } else {
    text += message;
  }
  const int32_t level = at == kNone ? kDebug : at;
  if (!out_) {
    LogSink::process().write(level, component, text);
    return;
  }
  const std::string line = log_line(level, component, text);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void debug(const std::string& message, const std::string& component) { Logger::instance().log(kDebug, message, component); }
void info(const std::string& message, const std::string& component) { Logger::instance().log(kInfo, message, component); }
void warning(const std::string& message, const std::string& component) {
  Logger::instance().log(kWarning, message, component);
}
void error(const std::string& message, const std::string& component) { Logger::instance().log(kError, message, component); }

}  // namespace catalog::log

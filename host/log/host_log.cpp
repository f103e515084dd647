#include "host_log.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

#include "frame/credential_mask.h"
#include "frame/log_line.h"
#include "log/toolkit_log.h"

namespace orvel::hostlog {

#ifdef ORVEL_HOST_DEBUG_LOG
bool debugLogEnabled = true;
#else
bool debugLogEnabled = false;
#endif

namespace {

// The host's levels as the core numbers them (debug 0, info 1, warn 2, error 3).
int32_t CoreLevel(int level) {
  switch (level) {
    case kInfo: return 1;
    case kWarning: return 2;
    case kError: return 3;
    default: return 0;
  }
}

FILE* LogFile() {
  static std::once_flag once;
  static FILE* file = nullptr;
  std::call_once(once, [] { file = std::fopen("orvel_debug.log", "w"); });
  return file;
}

std::string LocalTimeStamp() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(now.tv_usec / 1000));
  return text;
}

}  // namespace

void WriteLog(int level, const std::string& message) {
  if (!debugLogEnabled || level > kDebug) return;
  const std::string line = catalog::log::log_line(CoreLevel(level), "Host",
                                                  LocalTimeStamp() + " " + catalog::log::mask_credentials(message));
  FILE* file = LogFile();
  if (!file) return;
  std::fwrite(line.data(), 1, line.size(), file);
  std::fflush(file);
}

namespace {

// The printf-style text; nullopt when the format cannot be applied.
std::optional<std::string> Formatted(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return std::nullopt;
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace

void LogFormat(int level, const char* format, ...) {
  if (!debugLogEnabled || level > kDebug) return;
  va_list args;
  va_start(args, format);
  std::optional<std::string> message = Formatted(format, args);
  va_end(args);
  if (message) WriteLog(level, *message);
}

void Notice(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::optional<std::string> message = Formatted(format, args);
  va_end(args);
  if (!message) return;
  toolkit::log(toolkit::LogLevel::info, "Host", *message);
  if (debugLogEnabled) WriteLog(kInfo, *message);
}

}  // namespace orvel::hostlog

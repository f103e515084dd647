#include "log/toolkit_log.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "frame/log_line.h"

namespace toolkit {
namespace {

std::mutex& writerMutex() {
  static std::mutex mutex;
  return mutex;
}
LogWriter& installedWriter() {
  static LogWriter writer;
  return writer;
}

}  // namespace

void setLogWriter(LogWriter writer) {
  std::lock_guard lock(writerMutex());
  installedWriter() = std::move(writer);
}

void log(LogLevel level, std::string_view tag, std::string_view message) {
  try {
    LogWriter writer;
    {
      std::lock_guard lock(writerMutex());
      writer = installedWriter();
    }
    if (writer) {
      writer(level, tag, message);
      return;
    }
    // The level's position is the core's: debug 0 .. error 3.
    const std::string line = catalog::log::masked_log_line(static_cast<int32_t>(level), tag, message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
    // A line that cannot be written is dropped.
  }
}

}  // namespace toolkit

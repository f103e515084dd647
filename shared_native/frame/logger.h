#pragma once
// The core's internal log: one line per message in the process's one line
// format (frame/log_sink.h), through the process's log sink:
//   [<LEVEL>][<component>] [+<seconds>.<millis>s] <message>
// ("[?]" in place of the time before the logger is started). The level comes
// from CATALOG_LOG_LEVEL, read once by start_once(), which the first content
// store calls. Credentials in messages are masked; a message is cut at 2048
// bytes.
//
// It is the core's one way out for its own lines: the stores and services,
// the table's diagnostic lines and, through the proxy's log, the streaming
// proxy and the live sessions all write here. Its lines are neither folded
// nor sent to the error reporter (the proxy's log keeps its own rate
// limits); nothing of the core prints to standard output or error except the
// sink.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace catalog::log {

enum Level : int32_t { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3, kNone = 4 };

class Logger {
 public:
  static Logger& instance();

  // Null: the process's sink; a file (a test's): lines of the same format
  // written there alone.
  explicit Logger(std::FILE* out = nullptr) : out_(out) {}

  // Starts the clock and reads the level, once; `level_text` is the value of
  // CATALOG_LOG_LEVEL (null when unset).
  void start_once(const char* level_text);
  void start_once();

  // A line at `at`, whatever the level threshold (log tests it).
  void write(Level at, const std::string& message, const std::string& component);
  // write for a message and component already masked at least as write
  // masks (the proxy's origin-only form is), so a busy path masks once;
  // `at_ns` (steady nanoseconds) is when the line was made.
  void write_masked(Level at, const std::string& message, const std::string& component, int64_t at_ns);
  // write, when the level is on.
  void log(Level at, const std::string& message, const std::string& component) {
    if (enabled(at)) write(at, message, component);
  }

  int32_t level() const { return level_.load(std::memory_order_relaxed); }
  bool enabled(Level at) const { return level() <= at; }

  // "DEBUG", "INFO", "WARN" or "WARNING", "ERROR", "NONE" (exact case);
  // anything else gives nothing.
  static std::optional<int32_t> parse_level(const char* text);
  // The bracketed time field for an elapsed time: "+65.007s".
  static std::string format_elapsed(int64_t elapsed_ns);

 private:
  std::FILE* out_;
  std::atomic<bool> started_{false};
  std::atomic<int64_t> start_ns_{0};
  std::atomic<int32_t> level_{kDebug};
};

void debug(const std::string& message, const std::string& component);
void info(const std::string& message, const std::string& component);
void warning(const std::string& message, const std::string& component);
void error(const std::string& message, const std::string& component);

// Steady-clock nanoseconds, shared by the log paths.
int64_t steady_now_ns();

}  // namespace catalog::log

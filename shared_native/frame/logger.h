#pragma once
// The core's internal log: one line per message on standard error,
//   [+<seconds>.<millis>s][<component>] <tag> <message>
// ("[?]" in place of the time before the logger is started). The level comes
// from CATALOG_LOG_LEVEL, read once by start_once(), which the first content
// store calls. Credentials in messages are masked.
//
// It is the core's one way out for its own lines: the stores and services,
// the table's diagnostic lines and, through the proxy's log, the streaming
// proxy and the live sessions all write here. Besides the table's log sink
// (slot 1, which prints what it is handed), nothing of the core prints to
// standard output or error.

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

  explicit Logger(std::FILE* out = stderr) : out_(out) {}

  // Starts the clock and reads the level, once; `level_text` is the value of
  // CATALOG_LOG_LEVEL (null when unset).
  void start_once(const char* level_text);
  void start_once();

  void write(const std::string& level_tag, const std::string& message, const std::string& component);
  // write for a message and component already masked at least as write
  // masks (the proxy's origin-only form is), so a busy path masks once;
  // `at_ns` (steady nanoseconds) is when the line was made.
  void write_masked(const std::string& level_tag, const std::string& message, const std::string& component,
                    int64_t at_ns);
  // write with the level's tag, when the level is on.
  void log(Level at, const std::string& message, const std::string& component) {
    if (enabled(at)) write(level_tag(at), message, component);
  }
  // "" for debug, "[INFO]", "[WARNING]", "[ERROR]".
  static const char* level_tag(Level at);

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

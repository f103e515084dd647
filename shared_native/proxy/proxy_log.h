#pragma once
// The streaming proxy's one log path. Every component hands its lines to
// `emit` and the live sessions' records arrive through `emit_iptv`; while the
// proxy runs and a line's level is within the threshold, the line goes to
// the core's logger (at the line's level, under the component "VodProxy", or
// "IPTV" for a record; written by a thread of its own, see logger_feed.h) and
// to the callback registered through the table, after its URLs are cut to
// their origin and other credentials masked. A logger handed in must outlive
// this log.
//
// Levels come from a one-letter tag: "[E]" 0 error, "[I]" 1 normal, "[D]" 2
// debug, "[T]" 3 trace; every other line is 1. A line is delivered when its
// level <= the threshold (default 2; negative delivers nothing). The logger
// takes error lines as errors, normal ones as info and the rest as debug,
// and drops what its own level leaves out. A record counts as a normal line
// for the threshold and keeps its own level in the logger.
//
// Threads: `emit` may be called from any thread. Deliveries to the callback
// are serialised under one lock and run on the emitting thread while it is
// held, so a callback must return quickly and must not write to, or
// reconfigure, this log. Callback exceptions are swallowed. Lock order: a
// caller's lock may be held while emitting; this log's lock is taken last.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "frame/logger.h"
#include "frame/vyk_types.h"
#include "proxy/live/log_entry.h"
#include "proxy/logger_feed.h"

namespace vp {

class ProxyLog {
 public:
  using Callback = std::function<void(const std::string& line)>;

  // While not running, lines are dropped.
  void set_running(bool running) { running_ = running; }
  bool running() const { return running_.load(); }
  void set_level(int32_t level) { level_ = level; }
  int32_t level() const { return level_.load(); }

  // Replaces the callback; an empty one removes it.
  void set_callback(Callback callback);
  // The C form: each line is a malloc'ed copy the receiver frees with the C
  // runtime's free; a null callback removes the current one.
  void set_c_callback(vod_proxy_log_callback callback, void* user_data);
  // Clears running, removes the callback, then writes what the logger has
  // still queued.
  void stop();
  // Writes the lines queued for the logger now (they go within
  // LoggerFeed::kBatchMs by themselves; error lines at once).
  void flush() { feed_.flush(); }

  // The logger lines go to besides the callback: the process's logger
  // unless another is handed in; null sends nothing there.
  void set_logger(catalog::log::Logger* logger) { logger_ = logger; }

  void emit(const std::string& line);
  void emit_iptv(const LogEntry& entry);
  // Whether a line of `level` would reach the logger or a callback now, so
  // a writer can leave a line unbuilt that nobody would receive.
  bool listening(int32_t level) const {
    if (!running_.load() || level > level_.load()) return false;
    return has_callback_.load() || logger_takes(logger_level(level));
  }

  static int32_t line_level(std::string_view line);
  // The logger's level for a line's level (0 error, 1 info, else debug).
  static catalog::log::Level logger_level(int32_t line_level);
  // The logger's level for a record's level (0..3: debug .. error; else info).
  static catalog::log::Level logger_level_of_record(int32_t record_level);
  // "[IPTV]" + "[DEBUG]"/"[INFO]"/"[WARN]"/"[ERROR]" (by level, else nothing)
  // + iptv_entry_text.
  static std::string format_iptv_entry(const LogEntry& entry);
  // "[session][component] message" + " {k: v, ...}" when there is metadata.
  static std::string iptv_entry_text(const LogEntry& entry);

 private:
  std::atomic<bool> running_{false};
  std::atomic<int32_t> level_{2};
  std::atomic<bool> has_callback_{false};
  std::atomic<catalog::log::Logger*> logger_{&catalog::log::Logger::instance()};
  std::mutex mutex_;
  Callback callback_;
  LoggerFeed feed_;  // last: its queued lines are written before the rest goes

  bool logger_takes(catalog::log::Level at) const {
    const catalog::log::Logger* logger = logger_.load();
    return logger && logger->enabled(at);
  }
  void deliver(catalog::log::Level at, const char* component, const std::string& logger_text,
               const std::string& callback_line);
};

}  // namespace vp

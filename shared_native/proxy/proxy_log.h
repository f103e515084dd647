#pragma once
// The streaming proxy's one log path. Every component hands its lines to
// `emit`; a line goes to the registered callback when the proxy runs and the
// line's level is within the threshold, after its URLs are cut to their
// origin and other credentials masked. Nothing is written anywhere else.
//
// Levels come from a one-letter tag: "[E]" 0 error, "[I]" 1 normal, "[D]" 2
// debug, "[T]" 3 trace; every other line is 1. A line is delivered when its
// level <= the threshold (default 2; negative delivers nothing).
//
// Threads: `emit` may be called from any thread. Deliveries are serialised
// under one lock and run on the emitting thread while it is held, so a
// callback must return quickly and must not write to, or reconfigure, this
// log. Callback exceptions are swallowed. Lock order: a caller's lock may be
// held while emitting; this log's lock is taken last.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "frame/vyk_types.h"
#include "proxy/live/log_entry.h"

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
  // Clears running, then removes the callback.
  void stop();

  void emit(const std::string& line);
  // Whether a line of `level` would reach a callback now, so a writer can
  // leave a line unbuilt that nobody would receive.
  bool listening(int32_t level) const {
    return running_.load() && has_callback_.load() && level <= level_.load();
  }

  static int32_t line_level(std::string_view line);
  // "[IPTV]" + "[DEBUG]"/"[INFO]"/"[WARN]"/"[ERROR]" (by level, else nothing)
  // + "[session][component] message" + " {k: v, ...}" when there is metadata.
  static std::string format_iptv_entry(const LogEntry& entry);

 private:
  std::atomic<bool> running_{false};
  std::atomic<int32_t> level_{2};
  std::atomic<bool> has_callback_{false};
  std::mutex mutex_;
  Callback callback_;
};

}  // namespace vp

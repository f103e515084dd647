#pragma once
// Hands the proxy's lines to the core's logger from a thread of its own, so
// a request thread only queues its line and never waits for the write to
// standard error (a write per line cost the busiest path, a seek into
// cached media, about a sixth of its time). A process that ends without
// stopping its proxy loses the lines of the last batch; error lines are
// never held back.
//
// Lines are written in the order they were queued, with the time they were
// queued, within kBatchMs of it: the first line of a batch wakes the thread,
// which lets the batch gather for kBatchMs before it writes. An urgent line
// (an error) is written at once by its caller, after every line queued before
// it. flush() writes what is queued; the destructor flushes and joins.
//
// Threads: any thread may push or flush, also under locks of its own. Lock
// order: the write lock, then the queue lock; nothing else is taken while
// either is held but the logger's stream.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "frame/logger.h"

namespace vp {

class LoggerFeed {
 public:
  static constexpr int kBatchMs = 20;

  LoggerFeed() = default;
  ~LoggerFeed();
  LoggerFeed(const LoggerFeed&) = delete;
  LoggerFeed& operator=(const LoggerFeed&) = delete;

  // `text` is masked already; `component` has nothing to mask.
  void push(catalog::log::Logger& logger, catalog::log::Level at, std::string text, const char* component,
            bool urgent);
  void flush();

 private:
  struct Line {
    catalog::log::Logger* logger;
    catalog::log::Level at;
    std::string text;
    const char* component;
    int64_t queued_ns;
  };

  void run();
  bool start_worker();  // under mutex_
  // Under write_mutex_: takes the queue and writes it, then `also` if any.
  void write_queued(const Line* also);
  static void write(const Line& line);

  std::mutex write_mutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Line> queue_;  // under mutex_
  bool stopping_ = false;   // under mutex_
  std::thread worker_;      // started by the first line
};

}  // namespace vp

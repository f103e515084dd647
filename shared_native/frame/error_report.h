#pragma once
// Error reports of the log sink: every printed ERROR line is posted as
//   {"msg":"...","context":"...","buildTime":"native"}
// to the configured endpoint (CATALOG_ERROR_REPORT_URL; none by default, and
// then nothing is sent), and only while the user's "error_reporting_enabled"
// setting is on: the gate starts closed and the settings store opens or
// closes it whenever that key is stored or read at open. Reports go through a bounded queue to one background
// thread, so a caller never waits for the network; when the queue is full the
// new report is dropped. Each request has a 5-second total time-out.
//
// Callers hand over texts that are already masked. The CA bundle to trust is
// handed in by whoever configures the core's TLS (the reporter knows no
// transport settings of its own); none means the system's trust store.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace catalog::log {

class ErrorReporter {
 public:
  explicit ErrorReporter(std::string endpoint, std::size_t capacity = 32);
  ~ErrorReporter();
  ErrorReporter(const ErrorReporter&) = delete;
  ErrorReporter& operator=(const ErrorReporter&) = delete;

  // The process-wide reporter; lives until the process ends.
  static ErrorReporter& process();

  // Queues one report; returns false when it was dropped (reporting off, no
  // endpoint, queue full).
  bool submit(const std::string& context, const std::string& message);

  static std::string build_body(const std::string& context, const std::string& message);

  const std::string& endpoint() const { return endpoint_; }

  // Empty: the system's default trust store. Taken by the next report sent.
  void set_ca_bundle(std::string path);
  std::string ca_bundle() const;

  // The user's choice; reports are dropped while it is off (the start).
  void set_enabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

 private:
  void run();
  void send(const std::string& body);

  const std::string endpoint_;
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string ca_bundle_;  // under mutex_
  std::deque<std::string> queue_;
  bool stopping_ = false;
  std::atomic<bool> enabled_{false};
  std::thread worker_;
};

}  // namespace catalog::log

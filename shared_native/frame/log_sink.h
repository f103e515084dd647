#pragma once
// The core's one way to the console, in the process's one line format
// (frame/log_line.h):
//   [LEVEL][context] message
// The UI's lines, the binding's and the
// toolkit's arrive through table slot 1 (log); the core's own logger hands
// its lines to write.
//
// log (slot 1) prints on standard output (ERROR lines on standard error).
// The same message with the same context and level within 2 s
// of the last printed line is folded; the count is printed as
// "[LEVEL][context] (previous message repeated Nx)" before the next different
// line. Every printed ERROR line is handed to the error reporter, which sends
// it in the background. Credentials are masked and the context and message
// capped before printing.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace catalog::log {

class LogSink {
 public:
  using Clock = std::function<int64_t()>;  // steady nanoseconds
  using Reporter = std::function<void(const std::string& context, const std::string& message)>;

  LogSink(std::FILE* out, std::FILE* err, Clock clock, Reporter reporter);

  // The process-wide sink on stdout/stderr with the process error reporter.
  static LogSink& process();

  void log(int32_t level, const char* context, const char* message);
  // A line whose context and message are already masked and capped (the
  // core's logger does both): printed as it is on standard error, where the
  // core's own lines have always gone, neither folded nor reported.
  void write(int32_t level, const std::string& context, const std::string& message);

 private:
  static constexpr int64_t kFoldWindowNs = 2'000'000'000;

  std::FILE* out_;
  std::FILE* err_;
  Clock clock_;
  Reporter reporter_;

  std::mutex lock_;
  std::string last_message_;
  std::string last_context_;
  int32_t last_level_ = 0;
  int64_t last_time_ = 0;
  bool has_last_ = false;
  int32_t repeat_count_ = 0;
};

}  // namespace catalog::log

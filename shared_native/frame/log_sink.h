#pragma once
// The log sink behind table slot 1: one line per message,
//   [LEVEL][context] message
// on standard output (ERROR lines on standard error). The same message with
// the same context and level within 2 s of the last printed line is folded;
// the count is printed as "  (previous message repeated Nx)" before the next
// different line. Every printed ERROR line is handed to the error reporter,
// which sends it in the background. Credentials are masked before printing.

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

  static const char* level_name(int32_t level);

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

#include "frame/log_sink.h"

#include "frame/credential_mask.h"
#include "frame/error_report.h"
#include "frame/log_line.h"
#include "frame/log_text.h"
#include "frame/logger.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"

namespace catalog::log {

namespace {
constexpr std::size_t kSinkContextBytes = 100;
constexpr std::size_t kSinkMessageBytes = kLineMessageBytes;

void print_line(std::FILE* stream, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}
}  // namespace

LogSink::LogSink(std::FILE* out, std::FILE* err, Clock clock, Reporter reporter)
    : out_(out), err_(err), clock_(std::move(clock)), reporter_(std::move(reporter)) {}

LogSink& LogSink::process() {
  static LogSink sink(stdout, stderr, steady_now_ns, [](const std::string& context, const std::string& message) {
    ErrorReporter::process().submit(context, message);
  });
  return sink;
}

void LogSink::write(int32_t level, const std::string& context, const std::string& message) {
  print_line(err_, log_line(level, context, message));
}

void LogSink::log(int32_t level, const char* context, const char* message) {
  if (!message) return;
  std::string text(message);
  std::string ctx(context ? context : "");
  const int64_t now = clock_();

  int32_t folded = 0;
  int32_t folded_level = 0;
  std::string folded_ctx;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (has_last_ && text == last_message_ && ctx == last_context_ && level == last_level_ &&
        now - last_time_ < kFoldWindowNs) {
      ++repeat_count_;
      return;
    }
    folded = repeat_count_;
    if (folded > 0) {
      folded_level = last_level_;
      folded_ctx = last_context_;
    }
    repeat_count_ = 0;
    last_message_ = text;
    last_context_ = ctx;
    last_level_ = level;
    last_time_ = now;
    has_last_ = true;
  }

  if (folded > 0) {
    // The count is a line of the folded message's level and context, so the
    // log keeps one line format.
    print_line(out_, log_line(folded_level, capped(mask_credentials(folded_ctx), kSinkContextBytes),
                                 "(previous message repeated " + std::to_string(folded) + "x)"));
  }
  // A line carries a bounded share of whatever text it was handed (a
  // provider's name in a toast is outside text too).
  const std::string masked_ctx = capped(mask_credentials(ctx), kSinkContextBytes);
  const std::string masked_text = capped(mask_credentials(text), kSinkMessageBytes);
  const std::string line = log_line(level, masked_ctx, masked_text);
  if (level == 3) {
    print_line(err_, line);
    if (reporter_) reporter_(masked_ctx, masked_text);
  } else {
    print_line(out_, line);
  }
}

}  // namespace catalog::log

extern "C" void catalog_log_message(int32_t level, const char* context, const char* message) {
  vyk::api::quiet_void([&] { catalog::log::LogSink::process().log(level, context, message); });
}

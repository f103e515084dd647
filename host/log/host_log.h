#pragma once
// The host's diagnostic log.
//
// Contract:
//   - `debugLogEnabled` is false when the process starts and no operation of
//     the host sets it; only a build with ORVEL_HOST_DEBUG_LOG starts with it
//     on. With the flag off a log statement costs one test of a boolean: no
//     formatting, no clock read, no allocation, no file.
//   - With the flag on, every line goes to "orvel_debug.log" in the current
//     directory, opened once per process on the first line (mode "w", so an
//     earlier run's file is truncated). A file that cannot be opened drops
//     every line of the process; nothing is retried.
//   - Line: the process's one line format (frame/log_line.h),
//     "[LEVEL][Host] " local time "YYYY-MM-DD hh:mm:ss.mmm" " " message, then
//     one "\n"; each line of a message of several lines is such a line.
//     Levels 0..3 print INFO, WARN, ERROR, DEBUG; a level above 3 writes
//     nothing; a negative level prints DEBUG, as the core prints an odd level.
//   - Credentials inside URLs of the message are masked before the line is
//     written (the same masking as the core's log).
//   - Safe from any thread: a line is one write on one C stream followed by a
//     flush, so lines of different threads never mix inside a line.
#include <cstdarg>
#include <string>

namespace orvel::hostlog {

enum HostLogLevel : int { kInfo = 0, kWarning = 1, kError = 2, kDebug = 3 };

// Process-wide switch; see the contract above.
extern bool debugLogEnabled;

void WriteLog(int level, const std::string& message);
// printf-style front end; a formatting error drops the line.
void LogFormat(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A choice made once per process that every run's log should carry (the
// video output, hardware decoding): an INFO line of the process's log
// (toolkit::log, tag "Host"), whatever the switch says, and of the
// diagnostic file when it is on.
void Notice(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orvel::hostlog

// The statement used at every call site: tests the flag before anything else.
#define HOST_LOG(level, ...)                                            \
  do {                                                                  \
    if (::orvel::hostlog::debugLogEnabled)                              \
      ::orvel::hostlog::LogFormat((level), __VA_ARGS__);                \
  } while (0)
#define HOST_INFO(...) HOST_LOG(::orvel::hostlog::kInfo, __VA_ARGS__)
#define HOST_WARNING(...) HOST_LOG(::orvel::hostlog::kWarning, __VA_ARGS__)
#define HOST_ERROR(...) HOST_LOG(::orvel::hostlog::kError, __VA_ARGS__)
#define HOST_DEBUG(...) HOST_LOG(::orvel::hostlog::kDebug, __VA_ARGS__)

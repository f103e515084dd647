#pragma once
// The process's one log line format, shared by every log path (the core's
// sink, the binding's and the toolkit's lines before a sink takes them):
//   [LEVEL][context] message
// LEVEL is DEBUG (0), INFO (1), WARN (2), ERROR (3) or PERF (4); any other
// level is DEBUG.

#include <cstdint>
#include <string>
#include <string_view>

namespace catalog::log {

// No message of a line is longer than this; the rest is left out, counted.
inline constexpr std::size_t kLineMessageBytes = 2048;

const char* log_level_name(int32_t level);
// "[LEVEL][context] message\n", the texts as they are; each line of a
// message of several lines is a line of its own with the same prefix.
std::string log_line(int32_t level, std::string_view context, std::string_view message);
// log_line of outside texts: both masked, the message cut at
// kLineMessageBytes, for a path that prints without the sink.
std::string masked_log_line(int32_t level, std::string_view context, std::string_view message);

}  // namespace catalog::log

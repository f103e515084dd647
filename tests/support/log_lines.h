#pragma once
// Log lines as a test can compare them: "[LEVEL][context] [+1.234s] text"
// without the time field ("[+1.234s] " or "[?] " after the context), which
// no test can fix.

#include <regex>
#include <string>

namespace testing_support {

inline std::string without_log_times(const std::string& text) {
  static const std::regex time_field(R"(\] \[(\+\d+\.\d{3}s|\?)\] )");
  return std::regex_replace(text, time_field, "] ");
}

}  // namespace testing_support

#pragma once
// Reading a table function's text answer in tests: the text itself (released
// with zenthra_free_string), or "<null>" followed by the calling thread's last
// error when the function answered null.

#include <string>

#include "frame/vyk_functions.h"

namespace testing_support {

inline std::string answer_or_error(char* answer) {
  if (!answer) {
    const char* error = zenthra_get_last_error();
    return std::string("<null>") + (error ? error : "");
  }
  std::string text = answer;
  zenthra_free_string(answer);
  return text;
}

}  // namespace testing_support

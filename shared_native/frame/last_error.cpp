#include "frame/last_error.h"

#include <cstdlib>
#include <cstring>

namespace vyk::api {
namespace {
thread_local std::string t_last_error;
}

void set_last_error(const char* message) {
  if (!t_last_error.empty()) return;
  try {
    t_last_error = message ? message : "Unknown error";
    if (t_last_error.empty()) t_last_error = "Unknown error";
  } catch (...) {
    // Out of memory while recording an error: nothing more can be said.
  }
}

void clear_last_error() { t_last_error.clear(); }

const char* last_error_or_null() { return t_last_error.empty() ? nullptr : t_last_error.c_str(); }

char* copy_to_c_string(std::string_view text) {
  auto* block = static_cast<char*>(std::malloc(text.size() + 1));
  if (!block) return nullptr;
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  return block;
}

}  // namespace vyk::api

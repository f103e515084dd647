#pragma once
// Numbers read the lenient way playlists and path pieces are read: leading
// blanks and a sign allowed, trailing text ignored.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace vp {

// Empty when the text does not begin with a number or it lies outside int64.
inline std::optional<int64_t> leading_int64(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE) return std::nullopt;
  return int64_t(value);
}

}  // namespace vp

#pragma once
// Outside text (a provider's name, a request's key, a server's answer) put
// into a log line: at most `max_bytes`, cut at a character's start, with the
// count of bytes left out. One long name must not make every line about it
// long.

#include <cstddef>
#include <string>
#include <string_view>

namespace catalog::log {

inline constexpr std::size_t kOutsideTextBytes = 300;
std::string capped(std::string_view text, std::size_t max_bytes = kOutsideTextBytes);

}  // namespace catalog::log

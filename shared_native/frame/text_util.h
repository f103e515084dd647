#pragma once
// Small text helpers shared across the core.

#include <string>
#include <string_view>
#include <vector>

namespace catalog::util {

// Percent-encodes every byte except ASCII letters, digits and "-._~".
std::string url_encode(std::string_view text);

// "+" becomes a space and "%XY" with two hexadecimal digits becomes that
// byte; a "%" that is not followed by two hexadecimal digits stays as it is.
std::string url_decode(std::string_view text);

// Cuts at every separator; n separators give n + 1 pieces (views into text).
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace catalog::util

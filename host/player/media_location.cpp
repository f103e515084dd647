#include "media_location.h"

#include <cctype>

namespace orvel::player {

bool IsMediaLocation(std::string_view text) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then "://".
  size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  // The cast matters: isalpha is undefined for negative char values.
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace orvel::player

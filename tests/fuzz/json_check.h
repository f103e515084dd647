#pragma once
// Whether a produced document is well-formed JSON.
#include <simdjson.h>

#include <string_view>

namespace fuzzing {

inline bool is_valid_json(std::string_view text) {
  simdjson::dom::parser parser;
  simdjson::padded_string document(text);
  return !parser.parse(document).error();
}

}  // namespace fuzzing

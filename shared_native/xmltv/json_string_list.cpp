/*
 * Parses the text with simdjson and copies the string elements of a root array into a list.
 */
#include "xmltv/json_string_list.h"

#include <simdjson.h>

#include "frame/byte_order_mark.h"

namespace catalog::xmltv {

StringList read_json_string_array(const char* json) {
  if (!json) return {};
  return read_json_string_array(std::string_view(json));
}

StringList read_json_string_array(std::string_view json) {
  StringList list;
  json = util::without_bom(json);
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(simdjson::padded_string(json)).get(root) != simdjson::SUCCESS) return list;
  simdjson::dom::array array;
  if (root.get_array().get(array) != simdjson::SUCCESS) return list;
  // Set before the elements are read, so "[]" is valid with no items.
  list.valid = true;
  for (simdjson::dom::element element : array) {
    std::string_view text;
    // Copies the text, since the view points into the parser's memory, which ends with this call.
    if (element.get_string().get(text) == simdjson::SUCCESS) list.items.emplace_back(text);
  }
  return list;
}

}  // namespace catalog::xmltv

#include "xmltv/json_string_list.h"

#include <simdjson.h>

namespace catalog::xmltv {

StringList read_json_string_array(const char* json) {
  if (!json) return {};
  return read_json_string_array(std::string_view(json));
}

StringList read_json_string_array(std::string_view json) {
  StringList list;
  if (json.substr(0, 3) == "\xEF\xBB\xBF") json.remove_prefix(3);
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(simdjson::padded_string(json)).get(root) != simdjson::SUCCESS) return list;
  simdjson::dom::array array;
  if (root.get_array().get(array) != simdjson::SUCCESS) return list;
  list.valid = true;
  for (simdjson::dom::element element : array) {
    std::string_view text;
    if (element.get_string().get(text) == simdjson::SUCCESS) list.items.emplace_back(text);
  }
  return list;
}

}  // namespace catalog::xmltv

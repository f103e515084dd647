/*
 * Parses a panel answer into a simdjson document, turning failures into exceptions, and finds the
 * list in an answer that is either a bare array or an object holding one.
 */
#include "parsers/xtream_answer.h"

#include "parsers/json_document.h"

namespace catalog::parsers {

// The returned element points into memory owned by `parser`, so the caller must keep that parser
// alive, and not parse with it again, while using the element.
simdjson::dom::element parse_panel_answer(simdjson::dom::parser& parser, std::string_view json,
                                          const char* parse_error, bool with_library_message) {
  if (json.empty()) throw std::runtime_error("Empty JSON data");
  simdjson::dom::element root;
  const simdjson::error_code code = parse_json(parser, json, root);
  if (code != simdjson::SUCCESS) {
    std::string text(parse_error);
    if (with_library_message) text.append(simdjson::error_message(code));
    throw std::runtime_error(text);
  }
  return root;
}

bool array_or_member_array(const simdjson::dom::element& value, const char* name, simdjson::dom::array& out) {
  if (value.get_array().get(out) == simdjson::SUCCESS) return true;
  simdjson::dom::object object;
  // A missing key and a member that is no array both end as false.
  return value.get_object().get(object) == simdjson::SUCCESS && object.at_key(name).get_array().get(out) == simdjson::SUCCESS;
}

}  // namespace catalog::parsers

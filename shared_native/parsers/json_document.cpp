/*
 * Funnels text into simdjson after dropping a leading byte-order mark, and turns C arguments and
 * parsed values into C++ views and strings.
 */
#include "parsers/json_document.h"

#include "frame/byte_order_mark.h"

namespace catalog::parsers {

simdjson::error_code parse_json(simdjson::dom::parser& parser, std::string_view text,
                                simdjson::dom::element& root) {
  text = util::without_bom(text);
  return parser.parse(text.data(), text.size()).get(root);
}

// Null gives an empty view whatever `len` says, so the scan for a NUL never starts from null.
std::string_view c_text(const char* data, int32_t len) {
  if (!data) return {};
  return len < 0 ? std::string_view(data) : std::string_view(data, static_cast<size_t>(len));
}

std::string minified(const simdjson::dom::element& value) { return simdjson::minify(value); }

bool parse_object(simdjson::dom::parser& parser, std::string_view text, simdjson::dom::object& object) {
  simdjson::dom::element root;
  // The order matters: `root` holds no value after a failed parse.
  return parse_json(parser, text, root) == simdjson::SUCCESS && root.get_object().get(object) == simdjson::SUCCESS;
}

}  // namespace catalog::parsers

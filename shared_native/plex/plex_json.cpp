/*
 * Parses JSON into a document owned by the calling thread and reads members from it without
 * converting types. Readers build on member(), so a wrong type, a missing key and a parent that is
 * not an object all end as nullopt. The serialising functions write elements back as compact text,
 * which is independent of the parser.
 */
#include "plex/plex_json.h"

#include <cstring>
#include <vector>

#include "frame/byte_order_mark.h"

namespace catalog::plex {

namespace {

struct ThreadParser {
  simdjson::dom::parser parser;
  std::vector<char> input;  // the document plus simdjson's padding
};

// One state per thread needs no lock, but a second parse on the thread replaces the document that
// earlier elements point into.
ThreadParser& thread_parser() {
  thread_local ThreadParser state;
  return state;
}

}  // namespace

std::optional<simdjson::dom::element> parse_json(std::string_view text) {
  text = util::without_bom(text);
  ThreadParser& state = thread_parser();
  const size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
  // The buffer only grows, so bytes of a longer earlier document may remain in it. That is why the
  // padding after the text is cleared on each call.
  if (state.input.size() < needed) state.input.resize(needed);
  std::memcpy(state.input.data(), text.data(), text.size());
  std::memset(state.input.data() + text.size(), 0, simdjson::SIMDJSON_PADDING);
  simdjson::dom::element root;
  // The `false` tells simdjson not to make its own padded copy, which is valid only because the
  // buffer already has the padding.
  if (state.parser.parse(state.input.data(), text.size(), false).get(root) != simdjson::SUCCESS)
    return std::nullopt;
  return root;
}

std::optional<simdjson::dom::element> member(simdjson::dom::element object, const char* name) {
  simdjson::dom::object fields;
  if (object.get_object().get(fields) != simdjson::SUCCESS) return std::nullopt;
  simdjson::dom::element value;
  if (fields.at_key(name).get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

std::optional<std::string_view> string_member(simdjson::dom::element object, const char* name) {
  auto value = member(object, name);
  std::string_view text;
  if (!value || value->get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

std::optional<int64_t> int_member(simdjson::dom::element object, const char* name) {
  auto value = member(object, name);
  // simdjson gives integers above the int64 range a type of their own, so those count as missing
  // too, as does 5.0.
  if (!value || value->type() != simdjson::dom::element_type::INT64) return std::nullopt;
  return int64_t(*value);
}

std::optional<simdjson::dom::array> array_member(simdjson::dom::element object, const char* name) {
  auto value = member(object, name);
  simdjson::dom::array array;
  if (!value || value->get_array().get(array) != simdjson::SUCCESS) return std::nullopt;
  return array;
}

std::optional<simdjson::dom::array> container_array(simdjson::dom::element root, const char* name) {
  auto container = member(root, "MediaContainer");
  if (!container) return std::nullopt;
  return array_member(*container, name);
}

namespace {

// With "totalSize" 250 and "size" 50 the result is 250. If "totalSize" is the string "250", it is
// passed over and the result is 50.
int64_t container_total(simdjson::dom::element root) {
  auto container = member(root, "MediaContainer");
  if (!container) return 0;
  if (auto total = int_member(*container, "totalSize")) return *total;
  return int_member(*container, "size").value_or(0);
}

}  // namespace

// The elements point into the thread's parser and not into `body`, so the total and the items must
// both be read before another parse.
std::string items_page_or_body(std::string body) {
  auto root = parse_json(body);
  if (!root) return body;
  auto items = container_array(*root, "Metadata");
  if (!items) return body;
  return "{\"totalSize\":" + std::to_string(container_total(*root)) + ",\"items\":" + compact_array(*items) + "}";
}

void append_compact(std::string& out, simdjson::dom::element element) { out += simdjson::minify(element); }

std::string compact_array(simdjson::dom::array array) {
  std::string out = "[";
  bool first = true;
  for (simdjson::dom::element element : array) {
    if (!first) out += ',';
    first = false;
    append_compact(out, element);
  }
  return out + "]";
}

}  // namespace catalog::plex

/*
 * Turns the JSON text of request headers into a HeaderMap and an HttpResult into JSON text.
 * Reading is lenient and yields an empty map for unusable input, while writing ends in a C string
 * copy that the caller must free.
 */
#include "http/http_json.h"

#include <simdjson.h>

#include <cstring>
#include <string_view>

#include "frame/byte_order_mark.h"
#include "frame/json_writer.h"
#include "frame/last_error.h"

namespace catalog::http {

HeaderMap parse_headers_json(const char* json) {
  HeaderMap headers;
  if (!json) return headers;
  std::string_view text(json);
  text = util::without_bom(text);
  if (text.empty()) return headers;
  // The parser owns the memory behind object and its strings, so it must outlive the loop, which
  // copies each name and value into the map.
  simdjson::dom::parser parser;
  simdjson::dom::object object;
  if (parser.parse(text.data(), text.size()).get_object().get(object) != simdjson::SUCCESS) return headers;
  for (auto field : object) {
    std::string_view value;
    if (field.value.get_string().get(value) != simdjson::SUCCESS) continue;
    headers[std::string(field.key)] = std::string(value);
  }
  return headers;
}

char* http_result_to_json(const HttpResult& result) {
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_int("statusCode", result.status_code);
  writer.field_string("body", result.body);
  writer.field_string("error", result.error);
  writer.field_bool("cacheHit", result.cache_hit);
  writer.field_string("filePath", result.file_path);
  writer.key("headers");
  writer.begin_object();
  for (const auto& [name, value] : result.headers) writer.field_string(name.c_str(), value);
  writer.end_object();
  writer.end_object();
  return vyk::api::copy_to_c_string(writer.view());
}

}  // namespace catalog::http

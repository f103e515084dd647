/*
 * Reads members out of parsed JSON with a fallback in place of an error, and builds JSON answers
 * for handlers. parse_body yields the element that the readers take. The failure answers go
 * through json_failure_response, which reuses the body of json_error_response and replaces its
 * status and reason.
 */
#include "api/json_fields.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "frame/json_writer.h"
#include "parsers/json_document.h"

namespace catalog::api {

namespace {

std::vector<uint8_t> bytes_of(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace


int64_t json_get_int(const simdjson::dom::element& object, std::string_view key, int64_t fallback) {
  if (!object.is_object()) return fallback;
  simdjson::dom::element member;
  if (object.get_object().at_key(key).get(member) != simdjson::SUCCESS) return fallback;
  if (member.is_int64()) return int64_t(member.get_int64().value());
  if (member.is_uint64()) {
    // A value above the int64_t maximum, such as 18446744073709551615, gives the fallback; a plain
    // cast would turn it into -1.
    uint64_t value = member.get_uint64().value();
    return value <= uint64_t(std::numeric_limits<int64_t>::max()) ? int64_t(value) : fallback;
  }
  if (member.is_string()) {
    return leading_integer(std::string(member.get_string().value())).value_or(fallback);
  }
  // Fractions, booleans, null, arrays and objects end here, so 1.5 is not rounded to 1.
  return fallback;
}

// Nothing is converted: the number 1 and the text "true" both give the fallback.
bool json_get_bool(const simdjson::dom::element& object, std::string_view key, bool fallback) {
  if (!object.is_object()) return fallback;
  simdjson::dom::element member;
  if (object.get_object().at_key(key).get(member) != simdjson::SUCCESS || !member.is_bool()) return fallback;
  return member.get_bool().value();
}

// A missing member, one of another type and an empty string all read as empty, so a caller cannot
// tell them apart. The result is a copy and outlives the parser.
std::string json_get_string(const simdjson::dom::element& object, std::string_view key) {
  if (!object.is_object()) return {};
  simdjson::dom::element member;
  if (object.get_object().at_key(key).get(member) != simdjson::SUCCESS || !member.is_string()) return {};
  return std::string(member.get_string().value());
}

// The next parse with the same parser invalidates root, so finish reading it first.
bool parse_body(simdjson::dom::parser& parser, std::string_view body, simdjson::dom::element& root) {
  return parsers::parse_json(parser, body, root) == simdjson::SUCCESS;
}

vp::HttpResponse json_response(std::string body, int32_t status, std::string reason) {
  auto response = vp::HttpResponse::ok(bytes_of(body), "application/json");
  response.status = status;
  response.reason = std::move(reason);
  return response;
}

vp::HttpResponse json_error_response(const std::string& message) {
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", false);
  writer.field_string("error", message);
  writer.end_object();
  return json_response(writer.str());
}

vp::HttpResponse json_failure_response(int32_t status, std::string reason, const std::string& message) {
  auto response = json_error_response(message);
  response.status = status;
  response.reason = std::move(reason);
  return response;
}

vp::HttpResponse unauthorized_response(const std::string& message) {
  return json_failure_response(401, "Unauthorized", message);
}

vp::HttpResponse bad_request_response(const std::string& message) {
  return json_failure_response(400, "Bad Request", message);
}

vp::HttpResponse server_error_response(const std::string& message) {
  return json_failure_response(500, "Internal Server Error", message);
}

vp::HttpResponse unavailable_response(const std::string& message) {
  return json_failure_response(503, "Service Unavailable", message);
}

}  // namespace catalog::api

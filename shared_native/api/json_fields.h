#pragma once
// JSON helpers shared by the management API's handlers: lenient field
// readers that fall back to a default, the body parser (a leading UTF-8
// byte-order mark skipped) and the answers several handlers share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "proxy/leading_number.h"
#include "server/http_response.h"

namespace catalog::api {

// Integer members as they are; a decimal string is read like strtoll (leading
// space and sign, trailing text ignored); anything else gives `fallback`.
int64_t json_get_int(const simdjson::dom::element& object, std::string_view key, int64_t fallback);
bool json_get_bool(const simdjson::dom::element& object, std::string_view key, bool fallback);
// strtoll's reading of a parameter: leading blanks and a sign, trailing
// text ignored; nothing when no digit starts it or it is out of range.
inline std::optional<int64_t> leading_integer(const std::string& text) { return vp::leading_int64(text); }

// The member as text when it is a string, else empty.
std::string json_get_string(const simdjson::dom::element& object, std::string_view key);

// Parses `body` into `root` (which points into `parser`); false when it is
// not valid JSON.
bool parse_body(simdjson::dom::parser& parser, std::string_view body, simdjson::dom::element& root);

// {"success":false,"error":message}, status 200: clients read "success".
vp::HttpResponse json_error_response(const std::string& message);
// The same body with a failure status. A request the client got wrong (not
// JSON, a member of the wrong type, a parameter missing or malformed) is
// answered 400 and changes nothing; 500 is left for the server's own faults.
vp::HttpResponse json_failure_response(int32_t status, std::string reason, const std::string& message);
vp::HttpResponse bad_request_response(const std::string& message);
vp::HttpResponse server_error_response(const std::string& message);
vp::HttpResponse unavailable_response(const std::string& message);
// The same body with 401 "Unauthorized".
vp::HttpResponse unauthorized_response(const std::string& message);
vp::HttpResponse json_response(std::string body, int32_t status = 200, std::string reason = "OK");

}  // namespace catalog::api

// POST /api/v1/playlist/test: whether an address serves an M3U playlist,
// read only up to its first entry (http/playlist_probe.h).
//
// Body {"url": text, "headers": {name: text, ...} (optional)}. Answer 200
// {"status":N,"error":text,"entry":b,"length":N,"bytes":N}: status 0 and the
// error when no answer arrived, else the answer's status, whether an entry
// with its URL was read, and the length of what was read (UTF-16 units) and
// its bytes. The UI alone asks it: the core fetching an address named by a
// peer off the machine would let that peer probe the user's network.

#include "api/json_fields.h"
#include "api/management_api.h"
#include "frame/json_writer.h"
#include "http/playlist_probe.h"

namespace catalog::api {

namespace {
// Long enough for a slow panel, shorter than the UI waits for the answer.
constexpr uint32_t kProbeTimeoutSeconds = 60;

bool is_web_address(const std::string& url) {
  auto starts = [&](const char* scheme) { return url.rfind(scheme, 0) == 0; };
  return starts("http://") || starts("https://");
}
}  // namespace

vp::HttpResponse ManagementApi::handle_test_playlist(const vp::HttpRequest& request) {
  if (request.method != "POST") return vp::HttpResponse::not_found();
  if (!request.is_loopback) return json_failure_response(403, "Forbidden", "Only the program itself may test playlists");
  simdjson::dom::parser parser;
  simdjson::dom::element body;
  if (!parse_body(parser, request.body, body) || !body.is_object()) {
    return bad_request_response("Expected a JSON object with the playlist's url");
  }
  const std::string url = json_get_string(body, "url");
  if (!is_web_address(url)) return bad_request_response("The playlist's url must be an http or https address");
  http::HeaderMap headers;
  simdjson::dom::object fields;
  if (body.get_object().at_key("headers").get(fields) == simdjson::SUCCESS) {
    for (auto field : fields) {
      std::string_view value;
      if (field.value.get_string().get(value) == simdjson::SUCCESS) {
        headers[std::string(field.key)] = std::string(value);
      }
    }
  }
  const http::PlaylistProbe probe = http::probe_playlist(url, headers, kProbeTimeoutSeconds);
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_int("status", probe.status_code);
  writer.field_string("error", probe.error);
  writer.field_bool("entry", probe.found_entry);
  writer.field_int("length", static_cast<int64_t>(probe.text_length));
  writer.field_int("bytes", static_cast<int64_t>(probe.bytes_read));
  writer.end_object();
  return json_response(writer.str());
}

}  // namespace catalog::api

/*
 * Fetches one item's details from the media server, then answers with either the URL of its media
 * part or the start URL of a DASH transcode. The details come first because the choice depends on
 * whether a part key was found; the options are read after that. The token passes through
 * token_for once, and that result serves the details request, the stream URL and the player's
 * headers. Once the arguments are known not to be null, each failure handled here becomes a JSON
 * object with an "error" member.
 */
#include "plex/plex_playback_plan.h"

#include <chrono>

#include "frame/json_writer.h"
#include "frame/logger.h"
#include "http/http_client.h"
#include "plex/plex_address.h"
#include "plex/plex_json.h"
#include "plex/plex_request.h"

namespace catalog::plex {

namespace {

// These values hold for whatever the caller leaves out. force_transcode outranks
// prefer_direct_play, and allow_transcode is consulted only after direct play has been ruled out.
struct PlanOptions {
  bool prefer_direct_play = true;
  bool force_transcode = false;
  bool allow_transcode = true;
  int64_t max_bitrate_kbps = 0;
};

// A member counts only as the JSON boolean literal opposite its default.
bool literal_is(simdjson::dom::element object, const char* name, bool literal) {
  // The string "false" or the number 0 does not count as a boolean, so {"allowTranscode":"false"}
  // leaves transcoding allowed.
  auto value = member(object, name);
  bool flag = false;
  return value && value->get_bool().get(flag) == simdjson::SUCCESS && flag == literal;
}

PlanOptions read_options(const char* options_json) {
  PlanOptions options;
  if (!options_json) return options;
  auto root = parse_json(options_json);
  if (!root || !root->is_object()) return options;
  // The negation keeps the default true: a missing member makes literal_is return false, which
  // turns into true here. Only a real false switches the option off.
  options.prefer_direct_play = !literal_is(*root, "preferDirectPlay", false);
  options.force_transcode = literal_is(*root, "forceTranscode", true);
  options.allow_transcode = !literal_is(*root, "allowTranscode", false);
  options.max_bitrate_kbps = int_member(*root, "maxBitrateKbps").value_or(0);
  return options;
}

// The first non-empty "key" of the first part of each media version.
std::optional<std::string> part_key(simdjson::dom::element item) {
  // The key is returned as a string of its own, so it stays valid when the parsed document is
  // gone.
  auto media = array_member(item, "Media");
  if (!media) return std::nullopt;
  for (simdjson::dom::element version : *media) {
    auto parts = array_member(version, "Part");
    // A version without parts is skipped, not treated as a failure. With "Part":[] in the first
    // version and a keyed part in the second, the second one's key is returned. The size check is
    // also what permits the unchecked at(0) below.
    if (!parts || parts->size() == 0) continue;
    auto key = string_member(parts->at(0).value_unsafe(), "key");
    if (key && !key->empty()) return std::string(*key);
  }
  return std::nullopt;
}

std::string error_result(const char* message) {
  std::string out = "{\"error\":";
  json::append_escaped(out, message);
  return out + "}";
}

// "orvel-" and the time in 100-nanosecond steps since 1970.
std::string make_session_key() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // The division turns nanoseconds into 100-nanosecond steps: 1.5 s after the epoch is 1500000000
  // ns, which gives "orvel-15000000".
  return "orvel-" + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100);
}

// The presence of session_key decides both "is_transcode" and whether the member is written, so
// the two cannot disagree. Direct play passes nullopt.
std::string plan_result(const std::string& stream_url, const std::optional<std::string>& session_key,
                        const char* reason, const http::HeaderMap& headers) {
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_string("stream_url", stream_url);
  writer.field_bool("is_transcode", session_key.has_value());
  if (session_key) writer.field_string("session_key", *session_key);
  writer.field_string("reason", reason);
  writer.key("headers");
  writer.begin_object();
  for (const auto& [name, value] : headers) writer.field_string(name.c_str(), value);
  writer.end_object();
  writer.end_object();
  return writer.take();
}

}  // namespace

std::optional<std::string> playback_plan(const char* server_url, const char* token, const char* rating_key,
                                         const char* options_json) {
  if (!server_url || !rating_key) return std::nullopt;
  const std::string server(server_url);
  log::info(std::string("Planning playback for ratingKey: ") + rating_key, kComponent);
  const std::string allowed_token = token_for(server, token);
  const http::HeaderMap headers = build_plex_headers(kMediaServerClientIdentifier, allowed_token.c_str());
  http::HttpClient client(nullptr);
  const http::HttpResult details =
      client.get(server + "/library/metadata/" + rating_key, headers, false, kRequestTimeoutSeconds);
  // The status goes into the answer as a number, so a caller can tell a 404 from a 401 without
  // reading the message.
  if (details.status_code != 200) {
    log::error("Failed to fetch item details: " + std::to_string(details.status_code), kComponent);
    return "{\"error\":\"Failed to fetch item details\", \"code\":" + std::to_string(details.status_code) + "}";
  }
  auto root = parse_json(details.body);
  if (!root) return error_result("Failed to parse item details");
  auto records = container_array(*root, "Metadata");
  // An empty array has to be ruled out before the unchecked access to record 0 below.
  if (!records || records->size() == 0) return error_result("Metadata not found in response");
  const std::optional<std::string> key = part_key(records->at(0).value_unsafe());
  const PlanOptions options = read_options(options_json);

  // Falling through means a transcode is needed: it was forced, direct play was declined, or no
  // version had a usable part key.
  if (!options.force_transcode && options.prefer_direct_play && key) {
    // The server's answer names the part; it does not get to choose where
    // the token goes. A part elsewhere is played without the token, in its
    // URL and in the headers the player sends with it.
    std::string url = resolve_server_reference(server, *key);
    if (!same_origin(url, server)) {
      log::warning("Part key points away from the media server; playing it without the token", kComponent);
      return plan_result(url, std::nullopt, "direct-play", build_plex_headers(kMediaServerClientIdentifier, ""));
    }
    // A key that already has a query is extended: "/file.mkv" gets "?", "/file.mkv?a=1" gets "&".
    url += url.find('?') == std::string::npos ? "?" : "&";
    url += "X-Plex-Token=" + allowed_token;
    log::info("Playback plan result: direct-play", kComponent);
    return plan_result(url, std::nullopt, "direct-play", headers);
  }
  // This also catches forceTranscode true together with allowTranscode false: the ban on
  // transcoding wins.
  if (!options.allow_transcode) return error_result("Direct play not available and transcode disabled");

  const char* reason = options.force_transcode ? "forced-transcode" : "transcode-fallback";
  // Made once and used twice, in the URL and in the result, so the caller holds the same session
  // name as the server.
  const std::string session_key = make_session_key();
  std::string url = server + "/video/:/transcode/universal/start.mpd?";
  url += "path=/library/metadata/" + std::string(rating_key) + "&";
  url += "session=" + session_key + "&";
  url += "protocol=dash&offset=0&mediaIndex=0&partIndex=0&copyts=1&keepOriginalAudio=false&directStream=1&";
  url += std::string("directPlay=") + (options.prefer_direct_play ? "1" : "0") + "&";
  // A cap of 8000 adds "maxVideoBitrate=8000&"; 0 or a negative value adds nothing.
  if (options.max_bitrate_kbps > 0) url += "maxVideoBitrate=" + std::to_string(options.max_bitrate_kbps) + "&";
  url += "X-Plex-Token=" + allowed_token + "&";
  // The token is left out here because the line above has already added it.
  url += plex_header_parameters(headers, false, false);
  log::info(std::string("Playback plan result: ") + reason, kComponent);
  return plan_result(url, session_key, reason, headers);
}

}  // namespace catalog::plex

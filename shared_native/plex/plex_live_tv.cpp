/*
 * Fetches DVR, channel and guide data as raw bodies, and starts live sessions. Tuning is a chain:
 * one set of fresh identifiers goes into the tune request, the polls that look for the new
 * session, and the stream URL. The polls supply the session path; without one, a path made from
 * the channel takes its place. The token is filtered once by server address, and the filtered
 * value is used throughout the chain.
 */
#include "plex/plex_live_tv.h"

#include <chrono>
#include <thread>

#include "frame/byte_order_mark.h"
#include "frame/json_writer.h"
#include "frame/text_util.h"
#include "http/http_client.h"
#include "plex/plex_address.h"
#include "plex/plex_json.h"
#include "plex/plex_request.h"

namespace catalog::plex {

namespace {

constexpr int kSessionPolls = 5;
constexpr int kPollStepMs = 500;
constexpr std::string_view kLiveSessionMarker = "/livetv/sessions/";

// Each object draws its own three identifiers when it is created, so one object has to serve a
// whole tune. The session identifier is sent under two names.
struct LiveSessionIds {
  std::string session = generate_uuid_v4();
  std::string playback_session = generate_uuid_v4();
  std::string playback = generate_uuid_v4();

  // The four identifiers as the tune and poll requests carry them.
  std::string query() const {
    // Ends in "&" so that callers can append further parameters directly.
    return "X-Plex-Session-Id=" + session + "&X-Plex-Playback-Session-Id=" + playback_session +
           "&X-Plex-Playback-Id=" + playback + "&X-Plex-Session-Identifier=" + session + "&";
  }
};

// Accepts the marker anywhere in the key. The key is copied because the view into the document
// ends with the next parse.
std::optional<std::string> matching_key(simdjson::dom::element holder) {
  auto key = string_member(holder, "key");
  if (key && key->find(kLiveSessionMarker) != std::string_view::npos) return std::string(*key);
  return std::nullopt;
}

// The key of the live session in a background-sessions answer: the videos
// first, then the media grab operations of the subscriptions.
std::optional<std::string> live_session_key(const std::string& body) {
  auto root = parse_json(body);
  if (!root) return std::nullopt;
  if (auto videos = container_array(*root, "Video")) {
    for (simdjson::dom::element video : *videos) {
      // A video without a live key, such as "/library/metadata/1", does not end the search; the
      // later videos and then the subscriptions still get their turn.
      if (auto key = matching_key(video)) return key;
    }
  }
  if (auto subscriptions = container_array(*root, "MediaSubscription")) {
    for (simdjson::dom::element subscription : *subscriptions) {
      auto operations = array_member(subscription, "MediaGrabOperation");
      // Subscriptions without an operation array are passed over, as are operations whose
      // "Metadata" is not an object, so one odd entry cannot hide a session behind it.
      if (!operations) continue;
      for (simdjson::dom::element operation : *operations) {
        auto metadata = member(operation, "Metadata");
        if (!metadata || !metadata->is_object()) continue;
        if (auto key = matching_key(*metadata)) return key;
      }
    }
  }
  return std::nullopt;
}

std::string stream_url(const std::string& server_url, const std::string& session_path, const LiveSessionIds& ids,
                       const std::string& token) {
  std::string url = server_url + "/video/:/transcode/universal/start.m3u8?";
  // The path is itself a parameter value, so its slashes are encoded: "/livetv/sessions/abc-1/0"
  // becomes "%2Flivetv%2Fsessions%2Fabc-1%2F0".
  url += "path=" + util::url_encode(session_path) + "&";
  url += "mediaIndex=0&partIndex=0&protocol=hls&fastSeek=1&directPlay=0&directStream=0&subtitleSize=100&"
         "audioBoost=100&";
  url += std::string("location=") + (is_local_address(server_url) ? "lan" : "wan") + "&";
  url += "addDebugOverlay=0&autoAdjustQuality=1&directStreamAudio=0&autoAdjustSubtitle=1&mediaBufferSize=102400&";
  // "session" carries the playback session identifier, whereas the two parameters after it carry
  // the session identifier.
  url += "session=" + ids.playback_session + "&";
  url += "X-Plex-Session-Identifier=" + ids.session + "&";
  url += "X-Plex-Session-Id=" + ids.session + "&";
  url += "X-Plex-Playback-Session-Id=" + ids.playback_session + "&";
  url += "X-Plex-Incomplete-Segments=1&subtitles=none&copyts=0&Accept-Language=en&";
  return url + "X-Plex-Token=" + token;
}

// Whatever the body holds, one valid JSON value is appended, so the enclosing object stays well
// formed. The parse serves only as a check: the original text is inserted, white space included.
void append_body_value(std::string& out, const std::string& body) {
  if (body.empty()) {
    out += "{}";
  } else if (parse_json(body)) {
    // A byte-order mark is allowed at most at the start of a text; here it would land in the
    // middle of the result.
    out += util::without_bom(body);
  } else {
    json::append_escaped(out, body);
  }
}

}  // namespace

std::optional<std::string> list_dvrs(const char* server_url, const char* token) {
  if (!server_url) return std::nullopt;
  return media_server_get(server_url, std::string(server_url) + "/livetv/dvrs", token);
}

std::optional<std::string> list_channels(const char* server_url, const char* token, const char* dvr_key) {
  if (!server_url || !dvr_key) return std::nullopt;
  const std::string server(server_url);
  const std::string url = server + "/livetv/dvrs/" + dvr_key + "/channels";
  // Uses the client directly because the fallback below needs the status code, which
  // media_server_get does not hand back.
  http::HttpClient client(nullptr);
  const http::HeaderMap headers = media_server_headers(server, token);
  http::HttpResult result = client.get(url, headers, false, kRequestTimeoutSeconds);
  // The second answer replaces the first, so the check below judges whichever came last. Only 404
  // leads here; a 500 ends in nullopt after one request.
  if (result.status_code == 404) result = client.get(server + "/livetv/dvrs", headers, false, kRequestTimeoutSeconds);
  if (result.status_code != 200) return std::nullopt;
  return std::move(result.body);
}

std::optional<std::string> get_guide(const char* server_url, const char* token, const char* dvr_key,
                                     int64_t starts_at, int64_t ends_at) {
  if (!server_url || !dvr_key) return std::nullopt;
  std::string url = std::string(server_url) + "/livetv/dvrs/" + dvr_key + "/guide?";
  // A start of 1700000000 with an end of -1 gives "guide?startsAt=1700000000&".
  if (starts_at > 0) url += "startsAt=" + std::to_string(starts_at) + "&";
  if (ends_at > 0) url += "endsAt=" + std::to_string(ends_at) + "&";
  return media_server_get(server_url, url, token);
}

std::optional<std::string> get_channel_guide(const char* server_url, const char* token, const char* guide_key,
                                             const char* channel_grid_key, const char* date) {
  if (!server_url || !guide_key || !channel_grid_key || !date) return std::nullopt;
  const std::string key(guide_key);
  // Key "12" leads to "/livetv/dvrs/12/grid", while "tv.plex.providers.epg.cloud:3" leads to
  // "/tv.plex.providers.epg.cloud:3/grid".
  const char* prefix = key.find(':') != std::string::npos ? "/" : "/livetv/dvrs/";
  const std::string url =
      std::string(server_url) + prefix + key + "/grid?channelGridKey=" + channel_grid_key + "&date=" + date;
  return media_server_get(server_url, url, token);
}

std::optional<std::string> tune(const char* server_url, const char* token, const char* dvr_key,
                                const char* channel) {
  if (!server_url || !dvr_key || !channel) return std::nullopt;
  const std::string server(server_url);
  // Everything below must use this value and not `token`: it also ends up in the poll URL and in
  // the stream URL handed to the caller.
  const std::string allowed_token = token_for(server, token);
  const http::HeaderMap headers = build_plex_headers(kMediaServerClientIdentifier, allowed_token.c_str());
  http::HttpClient client(nullptr);
  const LiveSessionIds ids;

  const std::string tune_url = server + "/livetv/dvrs/" + dvr_key + "/channels/" + channel + "/tune?" + ids.query() +
                               plex_header_parameters(headers, true, true);
  const http::HttpResult tuned = client.post(tune_url, "{}", headers, kRequestTimeoutSeconds);
  // A request that got no HTTP answer arrives here with status 0, so the caller receives an error
  // object and not nullopt.
  if (tuned.status_code < 200 || tuned.status_code > 299)
    return "{\"status\":" + std::to_string(tuned.status_code) + ",\"error\":\"Tune failed\"}";

  std::optional<std::string> session_path;
  const std::string poll_url = server + "/status/sessions/background?" + ids.query() + "X-Plex-Token=" + allowed_token;
  for (int attempt = 1; attempt <= kSessionPolls && !session_path; ++attempt) {
    // The wait comes before each poll and grows by one step: 500, 1000, 1500, 2000 and 2500 ms,
    // 7.5 s in all when no session shows up.
    std::this_thread::sleep_for(std::chrono::milliseconds(attempt * kPollStepMs));
    const http::HttpResult polled = client.get(poll_url, headers, false, kRequestTimeoutSeconds);
    // Another status, or an answer without a live key, just uses up the attempt. A found key ends
    // the loop through its condition.
    if (polled.status_code == 200) session_path = live_session_key(polled.body);
  }
  // For channel "5001" the fallback is "/library/metadata/5001", so a tune that succeeded yields a
  // stream URL in either case.
  const std::string path = session_path.value_or("/library/metadata/" + std::string(channel));

  std::string out = "{\"status\":" + std::to_string(tuned.status_code) + ",\"session_id\":";
  json::append_escaped(out, ids.session);
  out += ",\"playback_session_id\":";
  json::append_escaped(out, ids.playback_session);
  out += ",\"playback_id\":";
  json::append_escaped(out, ids.playback);
  out += ",\"session_path\":";
  json::append_escaped(out, path);
  out += ",\"stream_url\":";
  json::append_escaped(out, stream_url(server, path, ids, allowed_token));
  out += ",\"body\":";
  // This may parse again, which is harmless here because `path` and the identifiers are strings of
  // their own.
  append_body_value(out, tuned.body);
  return out + "}";
}

}  // namespace catalog::plex

/*
 * Turns each user action into one GET with all its data in the query. The three reports build a
 * URL and share one helper that keeps only the status. The background-session request is sent
 * separately because its caller needs the body and because its query repeats the identifying
 * headers.
 */
#include "plex/plex_user_state.h"

#include "http/http_client.h"
#include "plex/plex_request.h"

namespace catalog::plex {

namespace {

// The server's library plug-in, which owns the watched state of every item.
constexpr const char* kLibraryIdentifier = "com.plexapp.plugins.library";

// The server address comes separately from the full URL because the token rule is applied to the
// server. The answer's body is dropped.
int32_t report(const std::string& server_url, const std::string& url, const char* token) {
  http::HttpClient client(nullptr);
  return client.get(url, media_server_headers(server_url, token), false, kRequestTimeoutSeconds).status_code;
}

}  // namespace

std::optional<std::string> sessions_background(const char* server_url, const char* token, const char* session_id,
                                               const char* playback_session_id, const char* playback_id) {
  // These four are joined into the URL, where a null pointer would be undefined behaviour. The
  // token may be null; the headers then carry no token entry.
  if (!server_url || !session_id || !playback_session_id || !playback_id) return std::nullopt;
  const std::string server(server_url);
  // Built once and used for both the query and the request, so the two name the same client and
  // token.
  const http::HeaderMap headers = media_server_headers(server, token);
  // session_id is sent under two names, X-Plex-Session-Id and X-Plex-Session-Identifier. The token
  // joins the query only if token_for left it in the headers.
  const std::string url = server + "/status/sessions/background?X-Plex-Session-Id=" + session_id +
                          "&X-Plex-Playback-Session-Id=" + playback_session_id + "&X-Plex-Playback-Id=" +
                          playback_id + "&X-Plex-Session-Identifier=" + session_id + "&" +
                          plex_header_parameters(headers, true, true);
  http::HttpClient client(nullptr);
  http::HttpResult result = client.get(url, headers, false, kRequestTimeoutSeconds);
  if (result.status_code != 200) return std::nullopt;
  return std::move(result.body);
}

int32_t update_timeline(const char* server_url, const char* token, const char* rating_key, const char* state,
                        int64_t time_ms, int64_t duration_ms) {
  // Returns 0 before anything is sent. A null token is accepted.
  if (!server_url || !rating_key || !state) return 0;
  const std::string server(server_url);
  return report(server,
                server + "/:/timeline?ratingKey=" + rating_key + "&state=" + state + "&time=" +
                    std::to_string(time_ms) + "&duration=" + std::to_string(duration_ms) +
                    "&context=library&report=1",
                token);
}

// The flag picks the path, "scrobble" or "unscrobble"; the rest of the URL is the same. The item
// travels as "key" here, but as "ratingKey" in the timeline report.
int32_t set_watched(const char* server_url, const char* token, const char* rating_key, bool watched) {
  if (!server_url || !rating_key) return 0;
  const std::string server(server_url);
  return report(server,
                server + "/:/" + (watched ? "scrobble" : "unscrobble") + "?identifier=" + kLibraryIdentifier +
                    "&key=" + rating_key,
                token);
}

// A rating of 8 is sent as "&rating=8".
int32_t set_rating(const char* server_url, const char* token, const char* rating_key, int32_t rating) {
  if (!server_url || !rating_key) return 0;
  const std::string server(server_url);
  return report(server, server + "/:/rate?key=" + std::string(rating_key) + "&rating=" + std::to_string(rating), token);
}

}  // namespace catalog::plex

/*
 * Puts panel URLs together by appending to a normalised server, in two shapes: script URLs with
 * the login in the query, and path URLs with the login as segments. The query shape grows in
 * steps: api_url writes script and login, action_url extends login_url, and the two info builders
 * extend action_url. The stream builders check the parts they write unencoded, then leave the path
 * to path_url. No state is kept between calls.
 */
#include "xtream/url_builders.h"

#include "frame/text_util.h"
#include "xtream/server_url.h"

namespace catalog::xtream {

namespace {
using util::url_encode;

// Adds no separator before the script because normalize_server_url has already closed a non-empty
// server with "/". The script goes in as it stands, so callers pass a literal.
std::string api_url(std::string_view server, std::string_view script, std::string_view username,
                    std::string_view password) {
  std::string url = normalize_server_url(server);
  url.append(script).append("?username=").append(url_encode(username));
  url.append("&password=").append(url_encode(password));
  return url;
}

// Kind and extension are written unencoded, so a caller must pass a literal or have checked them
// first: a "/" or "?" in either would change the structure of the URL. The id is signed, and -5 is
// written as "-5".
std::string path_url(std::string_view server, std::string_view kind, std::string_view username,
                     std::string_view password, int64_t id, std::string_view extension) {
  std::string url = normalize_server_url(server);
  url.append(kind).append("/").append(url_encode(username)).append("/").append(url_encode(password));
  url.append("/").append(std::to_string(id)).append(".").append(extension);
  return url;
}
}  // namespace

bool is_stream_kind(std::string_view kind) { return kind == "live" || kind == "movie" || kind == "series"; }

bool is_stream_extension(std::string_view extension) {
  // Without the empty check the loop would accept an empty text, and the URL would end in a bare
  // dot.
  if (extension.empty() || extension.size() > 10) return false;
  for (char c : extension) {
    if (!util::is_ascii_alnum(c)) return false;
  }
  return true;
}

std::string login_url(std::string_view server, std::string_view username, std::string_view password) {
  return api_url(server, "player_api.php", username, password);
}

std::string action_url(std::string_view server, std::string_view username, std::string_view password,
                       std::string_view action) {
  std::string url = login_url(server, username, password);
  if (!action.empty()) url.append("&action=").append(url_encode(action));
  return url;
}

// The "?" is already in place from api_url, so the id can follow with "&".
std::string series_info_url(std::string_view server, std::string_view username, std::string_view password,
                            std::string_view series_id) {
  return action_url(server, username, password, "get_series_info") + "&series_id=" + url_encode(series_id);
}

std::string vod_info_url(std::string_view server, std::string_view username, std::string_view password,
                         std::string_view vod_id) {
  return action_url(server, username, password, "get_vod_info") + "&vod_id=" + url_encode(vod_id);
}

// Built apart from path_url because minutes and start sit between the password and the id: 60,
// "2024-01-02:03-04", 5 and "ts" give "timeshift/u/p/60/2024-01-02:03-04/5.ts".
std::string timeshift_url(std::string_view server, std::string_view username, std::string_view password,
                          int minutes, std::string_view start, int64_t stream_id, std::string_view extension) {
  std::string url = normalize_server_url(server);
  url.append("timeshift/").append(url_encode(username)).append("/").append(url_encode(password));
  // The start is the caller's own time text (digits, '-' and ':'); the panel
  // reads it unencoded.
  url.append("/").append(std::to_string(minutes)).append("/").append(start);
  url.append("/").append(std::to_string(stream_id)).append(".").append(extension);
  return url;
}

std::string xmltv_url(std::string_view server, std::string_view username, std::string_view password) {
  return api_url(server, "xmltv.php", username, password);
}

std::optional<std::string> stream_url(std::string_view server, std::string_view username, std::string_view password,
                                      int64_t stream_id, std::string_view kind, std::string_view extension) {
  if (!is_stream_kind(kind) || !is_stream_extension(extension)) return std::nullopt;
  return path_url(server, kind, username, password, stream_id, extension);
}

std::optional<std::string> series_stream_url(std::string_view server, std::string_view username,
                                             std::string_view password, int64_t episode_id,
                                             std::string_view extension) {
  // The kind is a literal here, so the extension is the one part left to check.
  if (!is_stream_extension(extension)) return std::nullopt;
  return path_url(server, "series", username, password, episode_id, extension);
}

}  // namespace catalog::xtream

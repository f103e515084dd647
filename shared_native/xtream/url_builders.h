#pragma once
// Every address of an Xtream-style panel, built from its server URL, user
// name and password. The server is normalised first (normalize_server_url);
// user name, password and every id or action text are percent-encoded, so a
// value can never add a path segment or a query parameter. Pure functions;
// any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace catalog::xtream {

// "live", "movie" or "series": the stream kinds a panel serves.
bool is_stream_kind(std::string_view kind);
// 1 to 10 ASCII letters or digits ("ts", "mkv", "m3u8").
bool is_stream_extension(std::string_view extension);

// <server>player_api.php?username=<u>&password=<p>
std::string login_url(std::string_view server, std::string_view username, std::string_view password);
// login_url plus "&action=<action>" when the action is not empty.
std::string action_url(std::string_view server, std::string_view username, std::string_view password,
                       std::string_view action);
std::string series_info_url(std::string_view server, std::string_view username, std::string_view password,
                            std::string_view series_id);
std::string vod_info_url(std::string_view server, std::string_view username, std::string_view password,
                         std::string_view vod_id);
// <server>xmltv.php?username=<u>&password=<p>
std::string xmltv_url(std::string_view server, std::string_view username, std::string_view password);

// <server><kind>/<u>/<p>/<id>.<extension>; nothing for a kind or extension
// that is not allowed.
std::optional<std::string> stream_url(std::string_view server, std::string_view username, std::string_view password,
                                      int64_t stream_id, std::string_view kind, std::string_view extension);
// <server>timeshift/<u>/<p>/<minutes>/<start>/<stream id>.<extension>: a
// catch-up window of a live channel; `start` is the panel's UTC form
// "YYYY-MM-DD:HH-MM", made by the caller from a time, never outside text.
std::string timeshift_url(std::string_view server, std::string_view username, std::string_view password,
                          int minutes, std::string_view start, int64_t stream_id, std::string_view extension);
// <server>series/<u>/<p>/<episode id>.<extension>
std::optional<std::string> series_stream_url(std::string_view server, std::string_view username,
                                             std::string_view password, int64_t episode_id,
                                             std::string_view extension);

}  // namespace catalog::xtream

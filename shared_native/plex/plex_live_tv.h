#pragma once
// Live TV of a media server: DVRs, channels, guides and tuning.
//
// The list and guide calls send one GET (two for a channel list answered
// with 404) and hand back the body of a 200 answer; nullopt otherwise.
// tune() blocks for the tune request, up to 7.5 s of waiting and up to five
// session polls. Nothing is kept between calls. Any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace catalog::plex {

std::optional<std::string> list_dvrs(const char* server_url, const char* token);
// A 404 for the DVR's channels falls back to the DVR list.
std::optional<std::string> list_channels(const char* server_url, const char* token, const char* dvr_key);
// Bounds that are not above 0 are left out.
std::optional<std::string> get_guide(const char* server_url, const char* token, const char* dvr_key,
                                     int64_t starts_at, int64_t ends_at);
// A guide key holding ":" is a path of its own ("/" + key), else a DVR key.
std::optional<std::string> get_channel_guide(const char* server_url, const char* token, const char* guide_key,
                                             const char* channel_grid_key, const char* date);

// Starts a live session for `channel` and answers
// {"status":..,"session_id":..,"playback_session_id":..,"playback_id":..,
//  "session_path":..,"stream_url":..,"body":..}, or
// {"status":n,"error":"Tune failed"} when the tune request is not answered
// with 2xx. The tune answer goes into "body" as JSON when it parses ("{}"
// when empty) and as a JSON string otherwise. nullopt only for null
// arguments.
std::optional<std::string> tune(const char* server_url, const char* token, const char* dvr_key,
                                const char* channel);

}  // namespace catalog::plex

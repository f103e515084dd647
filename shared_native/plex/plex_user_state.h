#pragma once
// What the user does with a media server's items: the background-session
// request of a live session, and the timeline, watched and rating reports.
//
// One GET each (60 s) through the media-server header set, no retry, no
// queue: a caller reporting every few seconds sends one request per report.
// The reports return the HTTP status (0 when no answer arrived or an
// argument is null). Any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace catalog::plex {

// The identifying query names every X-Plex- header, percent-encoded. The
// body of a 200 answer; nullopt otherwise.
std::optional<std::string> sessions_background(const char* server_url, const char* token, const char* session_id,
                                               const char* playback_session_id, const char* playback_id);

int32_t update_timeline(const char* server_url, const char* token, const char* rating_key, const char* state,
                        int64_t time_ms, int64_t duration_ms);
int32_t set_watched(const char* server_url, const char* token, const char* rating_key, bool watched);
int32_t set_rating(const char* server_url, const char* token, const char* rating_key, int32_t rating);

}  // namespace catalog::plex

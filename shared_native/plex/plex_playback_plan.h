#pragma once
// How one library item is played: its media file directly, or a DASH stream
// that the server transcodes, with the headers the player must send.
//
// One GET of the item's details (60 s); the session key of a transcode is
// taken from the system clock. Every known failure is an answer with an
// "error" member; nullopt only for null arguments. Any thread.

#include <optional>
#include <string>

namespace catalog::plex {

// Options (JSON object, all optional; null or not JSON gives the defaults):
// "preferDirectPlay" (true unless literal false), "forceTranscode" (false
// unless literal true), "allowTranscode" (true unless literal false),
// "maxBitrateKbps" (integer; 0 or less: no cap).
// Answers {"stream_url":..,"is_transcode":..,["session_key":..,]"reason":..,
// "headers":{..}}.
std::optional<std::string> playback_plan(const char* server_url, const char* token, const char* rating_key,
                                         const char* options_json);

}  // namespace catalog::plex

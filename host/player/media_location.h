#pragma once
// Tells a media location (anything written "scheme://...", whatever the
// scheme's case: http, HTTPS, rtp, udp, rtmp, rtsp, ...) from a local file
// path. Pure function.
#include <string_view>

namespace orvel::player {

bool IsMediaLocation(std::string_view text);

}  // namespace orvel::player

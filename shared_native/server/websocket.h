#pragma once
// RFC 6455 pieces of the server's push channel: recognising an upgrade,
// the handshake's accept value and the framing of outgoing text.

#include <string>
#include <string_view>

#include "server/http_request.h"

namespace vp {

// "upgrade" equals "websocket" without regard to case, and a
// "sec-websocket-key" is present.
bool is_websocket_upgrade(const HttpRequest& request);

// Base64 of SHA-1(key + the protocol's fixed GUID): 28 characters.
std::string websocket_accept_key(std::string_view key);

// The 101 answer for a client key.
std::string websocket_handshake_response(std::string_view key);

// One unmasked, final text frame carrying `text` unchanged.
std::string encode_text_frame(std::string_view text);

}  // namespace vp

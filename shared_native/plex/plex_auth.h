#pragma once
// PIN sign-in and home users at the Plex account service.
//
// Each call sends one request (60 s) and keeps nothing: the caller holds the
// PIN id between begin_pin_flow and poll_token and decides how often to ask.
// nullopt is the failure result; nothing is logged. Any thread.

#include <optional>
#include <string>

namespace catalog::plex {

// POST /api/v2/pins. The answer's "id" may be a JSON string or integer; it is
// handed back as text: {"id": "...", "code": "...", "verification_url": "..."}.
// Non-null product, version and device replace the default header values.
std::optional<std::string> begin_pin_flow(const char* client_identifier, const char* product, const char* version,
                                          const char* device);

// GET /api/v2/pins/<id>: {"token":"..."} once the PIN is linked; nullopt
// while it is not (and on any failure).
std::optional<std::string> poll_pin_token(const char* client_identifier, const char* pin_id);

// GET /api/v2/home/users: the answer's body as received, when it is JSON.
std::optional<std::string> list_home_users(const char* client_identifier, const char* account_token);

}  // namespace catalog::plex

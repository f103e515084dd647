#pragma once
// Where a Plex address points: the host of a URL (or of a bare host text)
// tested against the private and loopback ranges, and the rule that decides
// whether an access token may travel to it.
//
// Pure functions of their argument; any thread.

#include <string>
#include <string_view>

namespace catalog::plex {

// The host part of "scheme://user@host:port/path?query", of "host:port" or of
// a bare host; IPv6 brackets removed. Empty when there is none.
std::string host_of(std::string_view url_or_host);

// True when the host is in 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 or
// 127.0.0.0/8 (dotted IPv4), is "localhost" (any case) or is "::1". Host
// names are never resolved: a name counts as remote.
bool is_local_address(std::string_view url_or_host);

// An access token goes only where nobody on the way can read it: over
// https, or in the clear to a private or loopback host.
bool may_send_token(std::string_view url);

}  // namespace catalog::plex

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

// A reference the server's answer hands over (a part's "key", a picture
// path) resolved against the server's address by the rules of RFC 3986, so
// that it can name nothing but a path on the server unless it is itself an
// absolute or network-path reference: "@evil.example/x" stays
// "<server>/@evil.example/x", "//evil.example/x" points at evil.example.
std::string resolve_server_reference(std::string_view server_url, std::string_view reference);

// True when `url` has the scheme, host and port of `server_url` (names
// compared without case, the scheme's default port when none is written).
// Only such a URL may carry the server's token.
bool same_origin(std::string_view url, std::string_view server_url);

}  // namespace catalog::plex

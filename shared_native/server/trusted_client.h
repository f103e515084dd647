#pragma once
// Which requests count as coming from this machine's own user.
//
// A loopback peer alone is not enough: a web page in a local browser can make
// the browser send requests to 127.0.0.1 (and a rebound DNS name can point
// there). Such requests carry the page's Host or Origin, so trust needs a
// loopback peer whose Host names this server ("127.0.0.1:<port>" or
// "localhost:<port>"; the bare name when the port is 80) and whose Origin,
// when present, is this server's own origin.

#include <cstdint>

#include "server/http_request.h"

namespace vp {

bool is_trusted_client(bool peer_is_loopback, const HttpRequest& request, uint16_t own_port);

// Whether a browser marks the request as made on behalf of a page of another
// origin: "Sec-Fetch-Site" cross-site or same-site, or an Origin or Referer
// whose origin is not "http://" and this request's own Host. Such a request
// is refused on every route whoever the peer is: a page on another site
// must not drive the player, read the catalogue or start a stream, and a
// loopback peer or a phone's browser carries the user's trust with it.
bool is_cross_site_request(const HttpRequest& request);

}  // namespace vp

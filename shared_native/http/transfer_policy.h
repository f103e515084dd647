#pragma once
// The safety options every libcurl handle of the core gets before a transfer:
// only http and https (also after redirects, so a server cannot send the
// client to file:// or another scheme), at most kMaxRedirects redirects, no
// signals (the core is multithreaded and name resolution must not raise
// SIGALRM), and the CA-bundle setting. TLS peer and host verification stay
// at libcurl's default, which is on.

#include <string>
#include <vector>

typedef void CURL;

namespace catalog::http {

inline constexpr long kMaxRedirects = 10;

void apply_transfer_policy(CURL* handle);

// Fixed name resolutions for every transfer from now on, as libcurl's
// resolve list takes them ("host:port:address"); an empty list ends them.
// Lets a test reach a named host on a loopback address. Any thread may set
// it; handles that are already transferring keep the list they started with.
void set_resolve_overrides(const std::vector<std::string>& entries);

}  // namespace catalog::http

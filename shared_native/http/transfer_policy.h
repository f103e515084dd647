#pragma once
// The safety options every libcurl handle of the core gets before a transfer:
// only http and https (also after redirects, so a server cannot send the
// client to file:// or another scheme), at most kMaxRedirects redirects, no
// signals (the core is multithreaded and name resolution must not raise
// SIGALRM), and the CA-bundle setting. TLS peer and host verification stay
// at libcurl's default, which is on.

typedef void CURL;

namespace catalog::http {

inline constexpr long kMaxRedirects = 10;

void apply_transfer_policy(CURL* handle);

}  // namespace catalog::http

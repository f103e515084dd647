#pragma once
// How a live channel's session is keyed and recognised at the local proxy.
//
// The core keys a live session by (provider id, channel id). A provider the
// content store does not know still needs a stable id, so its name is hashed
// into a range no database id can reach: bit 62 set, bit 63 clear. Database
// ids are small positive integers, so a hashed id never names a stored
// provider, and the value stays positive in a signed 64-bit integer.
//
// A URL "is already a proxy URL" only when it points at the running local
// server itself: a loopback host (127.0.0.0/8, ::1 or "localhost") and the
// server's port. A provider URL that merely contains "127.0.0.1" somewhere,
// or a local upstream on another port, is not one.
// Plain functions; any thread.

#include <cstdint>

#include <QString>

namespace app::catalog {

// Always in [2^62, 2^63): deterministic for a name across runs.
std::int64_t providerNameHash(const QString& providerName);

// True when `url` parses as http(s) on a loopback host with `proxyPort`.
// A URL without an explicit port uses its scheme's default port.
bool isAlreadyProxyUrl(const QString& url, int proxyPort);

}  // namespace app::catalog

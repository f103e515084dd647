/*
 * Derives a stable positive id from a provider's name and recognises URLs that already point at
 * the local server.
 */
#include "catalog/live_session_key.h"

#include <QHostAddress>
#include <QUrl>

namespace app::catalog {

std::int64_t providerNameHash(const QString& providerName) {
  // FNV-1a over the UTF-8 bytes: stable across runs and builds, unlike qHash.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char byte : providerName.toUtf8()) {
    // Where char is signed, a byte above 0x7F would widen to a negative number and flip the upper
    // bits too, giving another hash.
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ull;
  }
  constexpr std::uint64_t kLow62 = (std::uint64_t{1} << 62) - 1;
  // The top two bits are replaced by 01: a hash whose top byte is 0xAF comes out with 0x6F.
  return static_cast<std::int64_t>((hash & kLow62) | (std::uint64_t{1} << 62));
}

bool isAlreadyProxyUrl(const QString& url, int proxyPort) {
  const QUrl parsed(url.trimmed(), QUrl::StrictMode);
  if (!parsed.isValid() || proxyPort <= 0) return false;
  const QString scheme = parsed.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  const QString host = parsed.host();
  // QHostAddress parses numeric addresses only and looks no name up, which is why "localhost" is
  // compared separately.
  const bool loopback =
      host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
  if (!loopback) return false;
  const int port = parsed.port(scheme == QLatin1String("https") ? 443 : 80);
  return port == proxyPort;
}

}  // namespace app::catalog

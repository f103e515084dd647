/*
 * Derives what the proxy and the player need to know of a playable item: its type from the
 * address, a repeatable id from type, address and headers, and the metadata map. Both address
 * rules look for text markers, and isDashAddress() narrows what inferMediaTypeFromUrl() calls hls.
 * Nothing here keeps state, but the ids name cached data on disk, so a change to the hashed text
 * orphans what earlier runs stored.
 */
#include "services/local_proxy_media.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

namespace app {

QString mediaTypeName(MediaType type) { return type == MediaType::hls ? QStringLiteral("hls") : QStringLiteral("mp4"); }

MediaType inferMediaTypeFromUrl(const QString& url) {
  static const char* const kMarkers[] = {".m3u8", ".mpd", "/dash/", "/transcode/universal/", "protocol=hls",
                                         "protocol%3dhls"};
  auto holdsMarker = [](const QString& text) {
    return std::any_of(std::begin(kMarkers), std::end(kMarkers),
                       [&text](const char* marker) { return text.contains(QLatin1String(marker)); });
  };
  if (holdsMarker(url.toLower())) return MediaType::hls;
  // path() is percent-decoded, so a path such as "/x%2Fdash%2Fy" matches here after failing the
  // raw test.
  const QUrl parsed(url);
  const QString path = parsed.isValid() ? parsed.path().toLower() : QString();
  return holdsMarker(path) ? MediaType::hls : MediaType::mp4;
}

bool isDashAddress(const QString& url) {
  const QString text = url.toLower();
  const bool dash = text.contains(QLatin1String(".mpd")) || text.contains(QLatin1String("/dash/"));
  const bool hls = text.contains(QLatin1String(".m3u8")) || text.contains(QLatin1String("protocol=hls")) ||
                   text.contains(QLatin1String("protocol%3dhls"));
  return dash && !hls;
}

QString stableMediaId(const std::optional<MediaHeaders>& headers, MediaType type, const QString& url) {
  const QString typeName = mediaTypeName(type);
  QString text = QStringLiteral("v1\nurl=") + url + QStringLiteral("\ntype=") + typeName + QLatin1Char('\n');
  if (headers && !headers->isEmpty()) {
    std::vector<std::pair<QString, QString>> lines;
    for (auto it = headers->cbegin(); it != headers->cend(); ++it) lines.emplace_back(it.key().toLower(), it.value());
    // QMap orders "User-Agent" before "accept"; sorting the folded keys puts "accept" first.
    // Stability keeps keys that differ only in case in the map's order, so the digest stays
    // repeatable.
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, value] : lines) text += key + QLatin1Char('=') + value + QLatin1Char('\n');
  }
  const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
  return QStringLiteral("vod1_") + typeName + QLatin1Char('_') + QString::fromLatin1(digest.left(32));
}

int64_t unknownProviderId(const QString& providerName) {
  // FNV-1a over the UTF-8 bytes: stable across runs and builds, unlike qHash.
  uint64_t hash = 1469598103934665603ull;
  for (const char byte : providerName.toUtf8()) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ull;
  }
  // The result lies from 2^62 to 2^63 - 1: masking clears the top two bits, then bit 62 is set
  // again.
  constexpr uint64_t kLow62 = (uint64_t(1) << 62) - 1;
  return static_cast<int64_t>((hash & kLow62) | (uint64_t(1) << 62));
}

bool isLocalProxyUrl(const QString& url, int proxyPort) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme().toLower() != QLatin1String("http")) return false;
  // An address without a port counts as port 80.
  if (proxyPort <= 0 || parsed.port(80) != proxyPort) return false;
  const QString host = parsed.host().toLower();
  if (host == QLatin1String("localhost")) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

QVariantMap LocalProxyMediaDescriptor::toMetadata() const {
  QVariantMap map{{"mediaId", mediaId},   {"localUrl", localUrl}, {"originalUrl", originalUrl},
                  {"mediaType", mediaTypeName(mediaType)}, {"host", host}, {"port", port}};
  if (headers) {
    QVariantMap values;
    for (auto it = headers->cbegin(); it != headers->cend(); ++it) values.insert(it.key(), it.value());
    map.insert(QStringLiteral("headers"), values);
  }
  return map;
}

}  // namespace app

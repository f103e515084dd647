#pragma once
// What the local proxy knows of one playable item: its media type, the media
// id under which the proxy caches it (the same in every run for the same
// URL, type and headers, so the on-disk cache is found again), the
// registered media as the player receives it, and the provider key of a
// live session whose provider the catalogue does not know.
//
// Pure functions and value types; any thread.
#include <cstdint>
#include <optional>

#include <QMap>
#include <QString>
#include <QVariantMap>

namespace app {

enum class MediaType { hls, mp4 };

// "hls" or "mp4": the form used in media ids and in the player's metadata.
QString mediaTypeName(MediaType type);

// `hls` when the lower-cased URL, or else the lower-cased path of the parsed
// URL, holds one of the adaptive-streaming markers; `mp4` otherwise.
MediaType inferMediaTypeFromUrl(const QString& url);

// A DASH manifest among the adaptive-streaming addresses: ".mpd" or "/dash/"
// and no HLS marker (".m3u8", "protocol=hls"). The proxy's HLS context
// cannot serve it, so it stays a plain media.
bool isDashAddress(const QString& url);

using MediaHeaders = QMap<QString, QString>;

// "vod1_<type>_" + the first 32 hex digits of the SHA-256 of the canonical
// text: "v1", "url=<url>", "type=<type>", then one "<lower-case key>=<value>"
// line per header in the order of the lower-cased keys. An empty header map
// counts as none.
QString stableMediaId(const std::optional<MediaHeaders>& headers, MediaType type, const QString& url);

// The provider key of a live session for a provider the catalogue does not
// know: a stable 64-bit hash of the name with bit 62 set and bit 63 clear, so
// it is positive and can never equal a catalogue id (those are small
// positive row ids).
int64_t unknownProviderId(const QString& providerName);

// True when `url` already points at the local proxy itself: an http URL
// whose host is a loopback name or address and whose port is `proxyPort`.
// A provider's own stream on another loopback port (a tuner, a relay) is
// not a proxy URL and still goes through a live session.
bool isLocalProxyUrl(const QString& url, int proxyPort);

// One media registered with the proxy.
struct LocalProxyMediaDescriptor {
  QString mediaId;
  QString localUrl;
  QString originalUrl;
  MediaType mediaType = MediaType::mp4;
  QString host = QStringLiteral("127.0.0.1");
  int port = 0;
  std::optional<MediaHeaders> headers;

  // The keys "mediaId", "localUrl", "originalUrl", "mediaType" (its name),
  // "host", "port" and, only when headers are present, "headers".
  QVariantMap toMetadata() const;
};

}  // namespace app

#pragma once
// The configuration of one provider as the UI knows it (`ProviderDetails`)
// and its stored wrapper (`Provider`).
//
// It travels in two key sets: short keys (its own `toJson`, the form stored
// inside `Provider` and shared between windows) and long keys (the core's
// provider list and the objects posted to the core, `toApiJson`). Reading
// accepts both, short first. A value of the wrong JSON type makes `fromJson`
// throw `toolkit::JsonReadError`. Equality and hash take every field,
// `xmltvUrl` included, so a changed guide URL counts as a changed provider.
// Immutable value; any thread.

#include <QJsonObject>
#include <QString>

namespace app::catalog {

class ProviderDetails {
 public:
  QString name;             // "n" / "name"
  QString url;              // "url": the panel's server URL
  QString username;         // "u" / "username"
  QString password;         // "p" / "password"
  QString m3uUrl;           // "3" / "m3u_url"
  QString xmltvUrl;         // "x" / "xmltv_url"
  bool isM3u8 = false;      // "m" / "is_m3u8": live URLs end in ".m3u8"
  bool vodEnabled = true;   // "v" / "vod_enabled"
  bool enabled = true;      // "e" / "enabled"
  QString homerunDeviceId;  // "h" / "homerun_device_id"
  bool epgEnabled = true;   // "epg" / "epg_enabled"
  bool filterAdult = true;  // "af" / "filter_adult"

  static ProviderDetails fromJson(const QJsonObject& json);
  // The twelve short keys.
  QJsonObject toJson() const;
  // The long keys with "type" = `kind()`: what the core's provider routes take.
  QJsonObject toApiJson() const;

  // "hdhomerun" with a device id, else "m3u" with a playlist URL, else
  // "xtream"; the M3U8 switch plays no part.
  QString kind() const;
  bool isXtream() const { return !url.isEmpty() && m3uUrl.isEmpty() && homerunDeviceId.isEmpty(); }
  bool isM3uProvider() const { return !m3uUrl.isEmpty(); }

  bool operator==(const ProviderDetails&) const = default;
};

size_t qHash(const ProviderDetails& details, size_t seed = 0);

// {"providerDetail": <the details' short-key JSON as text>}.
class Provider {
 public:
  ProviderDetails providerDetail;

  // Throws `toolkit::JsonReadError` when "providerDetail" is not a text
  // holding a JSON object of provider details.
  static Provider fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const Provider&) const = default;
};

}  // namespace app::catalog

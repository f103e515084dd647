#pragma once
// A DVR (a server's source of live TV) and its channels. Immutable
// values; any thread.
#include <cstdint>
#include <optional>

#include <QJsonObject>
#include <QString>

namespace plex {

struct PlexDvr {
  QString id;
  QString name = QStringLiteral("Plex DVR");
  std::optional<QString> key;
  std::optional<QString> device;
  std::optional<QString> source;
  std::optional<int64_t> tunerCount;
  std::optional<QString> epgIdentifier;
  bool enabled = true;

  static PlexDvr fromJson(const QJsonObject& json);
};

// A live TV channel of a DVR: `key` is what tuning sends, `gridKey` the
// key of its guide.
struct PlexChannel {
  QString id, channelIdentifier, title;
  std::optional<QString> key, gridKey, number, callSign, summary, thumb, lineup, source;
  std::optional<int64_t> timeshiftSeconds;
  bool hd = false, drm = false, enabled = true;

  static PlexChannel fromJson(const QJsonObject& json);
};

}  // namespace plex

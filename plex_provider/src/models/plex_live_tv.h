#pragma once
// A DVR (a server's source of live TV) and its channels. Immutable
// values; any thread.
#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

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

// One guide entry of a channel; `start` and `end` in UTC.
struct PlexProgram {
  QString id, title, channelIdentifier;
  QDateTime start, end;
  std::optional<QString> summary, episodeTitle, ratingKey, key, guid;
  QStringList genres;
  std::optional<QDateTime> originallyAvailableAt;
  std::optional<int64_t> parentIndex, index;
  bool hasRecording = false, live = false;

  int64_t durationMs() const { return start.msecsTo(end); }
  static PlexProgram fromJson(const QJsonObject& json);
};

}  // namespace plex

#pragma once
// How a library item or a tuned channel is played, and the states of a
// timeline report. Immutable values; any thread.
#include <optional>

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>

namespace plex {

struct PlexPlayPlan {
  QUrl streamUrl;
  QMap<QString, QString> headers;
  bool isTranscode = false;
  std::optional<QString> sessionKey;
  QString reason = QStringLiteral("native");

  // Throws PlexFormatError without a text "stream_url", for a header value
  // that is not text, or an "is_transcode" that is not a boolean.
  static PlexPlayPlan fromJson(const QJsonObject& json);
};

struct PlexStream {
  QUrl streamUrl;
  QMap<QString, QString> headers;
  QString playbackSessionId = QStringLiteral("native-session");
};

enum class PlexTimelineState { playing, paused, buffering, stopped };
QString plexTimelineStateName(PlexTimelineState state);

}  // namespace plex

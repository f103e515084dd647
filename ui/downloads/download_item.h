#pragma once
// One download as the core's download manager keeps it (`DownloadItem`):
// read from the core's records (snake_case keys, db ids of -1 meaning none)
// or from the record's own JSON form (camelCase keys), written back in the
// latter. `fromJson` throws `toolkit::JsonReadError` for a missing id or a
// value of the wrong type under a key that is read. Plain value; any thread.
#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include "records/xstream.h"

namespace app {

enum class DownloadStatus { queued, downloading, paused, completed, failed, canceled };

QString toString(DownloadStatus status);

struct DownloadItem {
  QString id;
  QString providerName;
  QString title;
  QString url;
  QString localPath;
  QString streamType;
  QString streamId;
  std::optional<int64_t> dbId;
  QDateTime addedAt;
  std::optional<QString> seriesId;
  std::optional<int64_t> seriesDbId;
  std::optional<QString> seriesName;
  std::optional<QString> seriesYear;
  std::optional<int64_t> seriesSeasonNumber;
  std::optional<int64_t> seriesEpisodeNumber;
  std::optional<QString> streamIcon;
  std::optional<QString> categoryId;
  std::optional<QString> containerExtension;
  std::optional<QMap<QString, QString>> headers;
  std::optional<int64_t> bytesTotal;
  int64_t bytesDownloaded = 0;
  double speedBps = 0;
  DownloadStatus status = DownloadStatus::queued;
  std::optional<QString> error;
  std::optional<QDateTime> completedAt;

  static DownloadItem fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  catalog::XStream toXStream() const;
  static DownloadStatus parseStatus(const QString& text);
};

}  // namespace app

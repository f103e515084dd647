#pragma once
// A DVR: a server's source of live TV. Immutable value; any thread.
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

}  // namespace plex

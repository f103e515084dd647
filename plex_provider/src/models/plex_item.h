#pragma once
// A library item (movie, show, season, episode, music or photo entry) with
// its media versions, and one page of items. Immutable values; any thread.
#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "models/plex_server.h"

namespace plex {

enum class PlexItemType { movie, show, season, episode, album, track, artist, photo, collection, unknown };
PlexItemType plexItemTypeFromValue(const std::optional<QString>& value);
QString plexItemTypeName(PlexItemType type);

struct PlexMediaStream {
  std::optional<int64_t> id, streamType;
  std::optional<QString> codec, language;
  std::optional<bool> selected;
  static PlexMediaStream fromJson(const QJsonObject& json);
};

struct PlexMediaPart {
  std::optional<int64_t> id;
  std::optional<QString> key, file, container;
  std::optional<int64_t> size, durationMs;
  QList<PlexMediaStream> streams;
  static PlexMediaPart fromJson(const QJsonObject& json);
};

struct PlexMedia {
  std::optional<int64_t> id, durationMs, bitrate, width, height;
  std::optional<QString> container, audioCodec, videoCodec;
  QList<PlexMediaPart> parts;
  static PlexMedia fromJson(const QJsonObject& json);
};

struct PlexItem {
  QString ratingKey, key, title;
  PlexItemType type = PlexItemType::unknown;
  PlexServer server;
  QList<PlexMedia> media;
  std::optional<QString> summary, thumb, parentTitle, grandparentTitle, guid, librarySectionId, art;
  // An episode's season and show, a season's show.
  std::optional<QString> parentRatingKey, grandparentRatingKey;
  std::optional<int64_t> index, parentIndex, durationMs, year, viewOffsetMs, viewCount, searchScore;
  std::optional<QDateTime> originallyAvailableAt, addedAt;

  // Throws PlexFormatError for a member that must be text and is not.
  static PlexItem fromJson(const QJsonObject& json, const PlexServer& server);
  // More than 10 whole seconds in.
  bool hasResume() const { return viewOffsetMs && *viewOffsetMs / 1000 > 10; }
  std::optional<PlexMediaPart> primaryPart() const;
};

struct PlexItemsPage {
  QList<PlexItem> items;
  int64_t totalSize = 0;
  int64_t size = 0;
  static PlexItemsPage empty(int64_t pageSize) { return {{}, 0, pageSize}; }
};

}  // namespace plex

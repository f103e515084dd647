#pragma once
// A live channel with the panel's keys (`XChannel`) and a channel together
// with where it was picked (`XChannelHistory`: history entries and
// favourites). `fromJson` throws `toolkit::JsonReadError` (or
// `ConversionError`) for a value of the wrong type. Plain values; any thread.

#include <cstdint>

#include <QJsonObject>
#include <QString>

#include "records/catalog_ids.h"

namespace app::catalog {

struct XChannel {
  QString name;
  std::int64_t streamId = 0;  // "stream_id"; when that gives 0, "id"
  QString streamIcon;         // "stream_icon", else "icon"
  QString epgChannelId;
  QString categoryId;
  std::int64_t tvArchive = 0;
  std::int64_t tvArchiveDuration = 0;  // catch-up depth in days
  QString link;  // the channel's own stream URL (M3U channels); "link", else "direct_source"

  ChannelId channelId() const { return ChannelId(streamId); }
  bool hasCatchUp() const { return tvArchive == 1 && tvArchiveDuration > 0; }

  static XChannel fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  // Same channel: same name and stream id (icons and links may differ).
  bool operator==(const XChannel& other) const { return name == other.name && streamId == other.streamId; }
};

size_t qHash(const XChannel& channel, size_t seed = 0);

struct XChannelHistory {
  QString providerName;   // "p"
  QString categoryIndex;  // "c": empty for favourites read from the core
  std::int64_t time = 0;  // "t": ms since the epoch; 0 for favourites from the core
  XChannel channel;       // "x"

  static XChannelHistory fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const XChannelHistory&) const = default;
};

}  // namespace app::catalog

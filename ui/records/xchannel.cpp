/*
 * Converts a live channel, and a history entry wrapping one, to and from JSON. Reading a history
 * entry checks its own short keys first and then hands the nested "x" object to the channel
 * reader; writing nests them the same way. The keys written are the first choice of each reader
 * lookup, so stored output is found again without the fallback keys.
 */
#include "records/xchannel.h"

#include <QHash>

#include "rest/json_reader.h"
#include "utils/value_conversions.h"

namespace app::catalog {

using toolkit::JsonReader;

XChannel XChannel::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  XChannel c;
  c.name = r.anyText({"name"}, {});
  c.streamId = forceInt(r.find({"stream_id"}).value_or(QJsonValue()));
  // Tests the converted value, not the key's presence: {"stream_id": 0, "id": 42} gives 42.
  if (c.streamId == 0) c.streamId = forceInt(r.find({"id"}).value_or(QJsonValue()));
  c.streamIcon = r.anyText({"stream_icon", "icon"}, {});
  c.epgChannelId = r.anyText({"epg_channel_id"}, {});
  if (auto category = r.find({"category_id"})) c.categoryId = forceString(*category);
  if (json.contains(QLatin1String("tv_archive"))) c.tvArchive = forceInt(json.value(QLatin1String("tv_archive")));
  if (json.contains(QLatin1String("tv_archive_duration"))) {
    c.tvArchiveDuration = forceInt(json.value(QLatin1String("tv_archive_duration")));
  }
  c.link = r.anyText({"link", "direct_source"}, {});
  return c;
}

QJsonObject XChannel::toJson() const {
  return {{"name", name},
          {"stream_id", static_cast<qint64>(streamId)},
          {"category_id", categoryId},
          {"stream_icon", streamIcon},
          {"epg_channel_id", epgChannelId},
          {"tv_archive", static_cast<qint64>(tvArchive)},
          {"tv_archive_duration", static_cast<qint64>(tvArchiveDuration)},
          {"link", link}};
}

size_t qHash(const XChannel& channel, size_t seed) {
  // Mixes just the two fields operator== compares; adding the icon or link would give equal
  // channels different hashes and break QHash lookups.
  return seed ^ ::qHash(channel.name) ^ ::qHash(static_cast<qint64>(channel.streamId));
}

XChannelHistory XChannelHistory::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  XChannelHistory h;
  h.providerName = r.requiredText({"p"});
  h.categoryIndex = r.requiredText({"c"});
  h.time = r.requiredInteger({"t"});
  auto channel = r.child({"x"});
  if (!channel) throw toolkit::JsonReadError("JSON field \"x\" is not an object");
  h.channel = XChannel::fromJson(channel->object());
  return h;
}

QJsonObject XChannelHistory::toJson() const {
  return {{"p", providerName}, {"c", categoryIndex}, {"t", static_cast<qint64>(time)}, {"x", channel.toJson()}};
}

}  // namespace app::catalog

/*
 * Reads DVRs, channels and guide programs from live TV JSON whose member names vary, so many
 * fields are looked up under several names and then given a default or derived from another field.
 * A channel's identifiers back each other up, which fixes the order of assignments in
 * PlexChannel::fromJson. A program draws on the entry itself, its Channel object and its first
 * Media object, and gets a start and an end even when the JSON names neither.
 */
#include "models/plex_live_tv.h"

#include "utils/plex_json.h"

#include <QJsonValue>

namespace plex {

PlexDvr PlexDvr::fromJson(const QJsonObject& json) {
  PlexDvr dvr;
  dvr.id = json::asText(json, {"uuid", "machineIdentifier"}, QString());
  dvr.name = json::asText(json, {"name", "device"}, QStringLiteral("Plex DVR"));
  dvr.key = json::asText(json, {"key"});
  dvr.device = json::textOrAbsent(json, {"device"});
  dvr.source = json::textOrAbsent(json, {"source", "type"});
  dvr.tunerCount = json::liveInt(json.value(QStringLiteral("tunerCount")));
  dvr.epgIdentifier = json::textOrAbsent(json, {"epgIdentifier"});
  const QJsonValue enabled = json.value(QStringLiteral("enabled"));
  // A missing or null "enabled" counts as true, but "disabled" has the last word: both set to true
  // gives a disabled DVR.
  const bool enabledFlag = (enabled.isUndefined() || enabled.isNull()) ? true : json::liveBool(enabled);
  dvr.enabled = enabledFlag && !json::liveBool(json.value(QStringLiteral("disabled")));
  return dvr;
}

namespace {
std::optional<QString> firstText(const QJsonObject& json, Keys keys) {
  const QJsonValue v = json::first(json, keys);
  if (v.isUndefined()) return std::nullopt;
  return json::textOf(v);
}
// Presence decides, not content: an empty text in `a` still beats `b`. Both arguments are
// evaluated before the call, so the lookup for `b` runs even when `a` has a value.
std::optional<QString> orText(std::optional<QString> a, const std::optional<QString>& b) { return a ? a : b; }
}  // namespace

PlexChannel PlexChannel::fromJson(const QJsonObject& json) {
  PlexChannel c;
  const std::optional<QString> lineup = orText(firstText(json, {"lineupIdentifier"}), firstText(json, {"deviceIdentifier"}));
  const std::optional<QString> grid =
      orText(firstText(json, {"channelGridKey"}), firstText(json, {"channelGridIdentifier"}));
  // Kept apart from c.id because the two identifiers lean on each other: channelIdentifier falls
  // back to idText, and c.id falls back to channelIdentifier when idText is empty.
  const QString idText = orText(firstText(json, {"id", "uuid"}), lineup).value_or(QString());
  c.channelIdentifier = orText(orText(orText(firstText(json, {"channelIdentifier", "channel", "channelNumber"}), lineup), grid),
                               firstText(json, {"uuid"}))
                            .value_or(idText);
  // With only {"channelNumber": "7"}, idText is empty and channelIdentifier is "7", so the id is
  // "7" as well. The number then becomes "7" and the title "Channel 7", which is why the number is
  // set before the title.
  c.id = idText.isEmpty() ? c.channelIdentifier : idText;
  c.number = orText(firstText(json, {"number", "channel", "channelNumber"}), lineup);
  c.title = firstText(json, {"title", "name", "callSign", "channelCallsign", "channelName"})
                .value_or(c.number ? QStringLiteral("Channel ") + *c.number : QString());
  c.key = orText(json::textOrAbsent(json, {"key"}), json::textOrAbsent(json, {"channelKey"}));
  c.gridKey = orText(grid, firstText(json, {"gridKey"}));
  c.callSign = json::textOrAbsent(json, {"callSign", "callsign", "channelCallsign"});
  c.summary = json::textOrAbsent(json, {"summary", "channelSummary"});
  c.thumb = json::textOrAbsent(json, {"thumb", "icon", "art", "channelIcon"});
  c.lineup = json::textOrAbsent(json, {"lineup", "lineupIdentifier"});
  c.source = json::textOrAbsent(json, {"source", "device", "channelSource"});
  c.timeshiftSeconds = json::liveInt(json::first(json, {"timeshift", "archiveLength"}));
  c.hd = json::liveBool(json.value(QStringLiteral("hd")));
  c.drm = json::liveBool(json.value(QStringLiteral("drm")));
  const QJsonValue disabled = json.value(QStringLiteral("disabled"));
  c.enabled = json::liveBool(json.value(QStringLiteral("enabled"))) || !json::liveBool(disabled);
  return c;
}

namespace {
// Live TV timestamps: integers above 10^12 count milliseconds, other
// integers seconds, fractions seconds; text is ISO-8601.
std::optional<QDateTime> liveTime(const QJsonValue& v) {
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (v.isDouble()) {
    const double d = v.toDouble();
    // A value with a fraction goes to the last numeric return, where 1700000000.5 becomes
    // 1700000000500 ms and the half second survives.
    const bool whole = d == static_cast<double>(static_cast<int64_t>(d));
    const int64_t n = static_cast<int64_t>(d);
    if (whole && n > 1000000000000LL) return QDateTime::fromMSecsSinceEpoch(n, Qt::UTC);
    if (whole) return QDateTime::fromSecsSinceEpoch(n, Qt::UTC);
    return QDateTime::fromMSecsSinceEpoch(static_cast<int64_t>(d * 1000.0), Qt::UTC);
  }
  return json::isoUtc(json::textOf(v));
}
}  // namespace

PlexProgram PlexProgram::fromJson(const QJsonObject& json) {
  PlexProgram p;
  const QJsonObject channel = PlexJson::object(json.value(QStringLiteral("Channel")));
  const QList<QJsonObject> media = PlexJson::objectList(json.value(QStringLiteral("Media")));
  // Only the first Media entry is consulted; without one, an empty object makes the lookups on `m`
  // come back undefined.
  const QJsonObject m = media.isEmpty() ? QJsonObject() : media.first();
  auto firstOf = [](std::initializer_list<QJsonValue> values) {
    for (const QJsonValue& v : values)
      if (!v.isUndefined() && !v.isNull()) return v;
    return QJsonValue(QJsonValue::Undefined);
  };
  // The first candidate that is neither missing nor null is the only one parsed: if liveTime
  // cannot read it, the later ones are not tried and the start becomes the epoch.
  p.start = liveTime(firstOf({json.value(QStringLiteral("start")), json.value(QStringLiteral("startTime")),
                              m.value(QStringLiteral("beginsAt"))}))
                .value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
  if (const auto end = liveTime(firstOf({json.value(QStringLiteral("end")), json.value(QStringLiteral("endTime")),
                                         m.value(QStringLiteral("endsAt"))}))) {
    p.end = *end;
  } else if (!m.contains(QStringLiteral("duration"))) {
    // Half an hour is assumed when there is neither a usable end nor a duration.
    p.end = p.start.addSecs(1800);
  } else {
    const QJsonValue d = m.value(QStringLiteral("duration"));
    bool ok = false;
    const qint64 parsed = json::textOf(d).toLongLong(&ok);
    // The duration counts milliseconds, as a number or as text: 3600000 or "3600000" puts the end
    // one hour after the start. Text that is no whole number adds 0, so the end equals the start.
    p.end = p.start.addMSecs(d.isDouble() ? static_cast<qint64>(d.toDouble()) : (ok ? parsed : 0));
  }
  for (const QJsonObject& g : PlexJson::objectList(json.value(QStringLiteral("Genre")))) {
    const QString tag = json::asText(g, {"tag", "label"}, QString());
    if (!tag.isEmpty()) p.genres.append(tag);
  }
  p.id = json::asText(json, {"id", "ratingKey", "guid"}, QString());
  p.title = json::asText(json, {"title", "name"}, QString());
  // The entry's own identifier wins over those of its Channel and Media; the Channel's "id" and
  // the Media's "gridKey" are the last resorts.
  const QJsonValue ident = firstOf({json.value(QStringLiteral("channelIdentifier")),
                                    channel.value(QStringLiteral("channelIdentifier")),
                                    m.value(QStringLiteral("channelIdentifier")), channel.value(QStringLiteral("id")),
                                    m.value(QStringLiteral("gridKey"))});
  p.channelIdentifier = ident.isUndefined() ? QString() : json::textOf(ident);
  p.summary = json::textOrAbsent(json, {"summary"});
  p.episodeTitle = json::textOrAbsent(json, {"episodeTitle", "titleSort", "grandchildTitle"});
  p.key = json::textOrAbsent(json, {"key"});
  p.guid = json::textOrAbsent(json, {"guid"});
  p.ratingKey = json::asText(json, {"ratingKey"});
  p.originallyAvailableAt = liveTime(json.value(QStringLiteral("originallyAvailableAt")));
  p.parentIndex = json::liveInt(json.value(QStringLiteral("parentIndex")));
  p.index = json::liveInt(json.value(QStringLiteral("index")));
  p.live = json::liveBool(json.value(QStringLiteral("live")));
  const QJsonValue recording = json.value(QStringLiteral("hasRecording"));
  // "scheduled" stands in only when "hasRecording" is missing or null; an explicit false is kept
  // even if "scheduled" is true.
  p.hasRecording = json::liveBool(recording.isUndefined() || recording.isNull() ? json.value(QStringLiteral("scheduled"))
                                                                                : recording);
  return p;
}

}  // namespace plex

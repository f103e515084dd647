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
std::optional<QString> orText(std::optional<QString> a, const std::optional<QString>& b) { return a ? a : b; }
}  // namespace

PlexChannel PlexChannel::fromJson(const QJsonObject& json) {
  PlexChannel c;
  const std::optional<QString> lineup = orText(firstText(json, {"lineupIdentifier"}), firstText(json, {"deviceIdentifier"}));
  const std::optional<QString> grid =
      orText(firstText(json, {"channelGridKey"}), firstText(json, {"channelGridIdentifier"}));
  const QString idText = orText(firstText(json, {"id", "uuid"}), lineup).value_or(QString());
  c.channelIdentifier = orText(orText(orText(firstText(json, {"channelIdentifier", "channel", "channelNumber"}), lineup), grid),
                               firstText(json, {"uuid"}))
                            .value_or(idText);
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

}  // namespace plex

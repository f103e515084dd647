#include "models/plex_live_tv.h"

#include "utils/plex_json.h"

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

}  // namespace plex

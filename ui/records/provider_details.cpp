/*
 * Converts a provider's settings to and from JSON in two spellings: short keys and the long names
 * of the API form. Reading accepts both, and `kind()` derives the provider's type from the fields
 * that are filled. `Provider` wraps the short form once more, as JSON text inside a single field
 * of an outer object.
 */
#include "records/provider_details.h"

#include <QHash>
#include <QJsonDocument>

#include "rest/json_reader.h"

namespace app::catalog {

using toolkit::JsonReader;

namespace {

// With "af": a flag as it is, anything else true only as the text "true" in
// any case. Without it, "filter_adult": true or 1 is true, anything else
// present false, absent true.
bool readFilterAdult(const QJsonObject& json) {
  // The key's presence decides, not its value: a null or a number under "af" gives false, and
  // "filter_adult" is not looked at.
  if (json.contains(QLatin1String("af"))) {
    const QJsonValue value = json.value(QLatin1String("af"));
    if (value.isBool()) return value.toBool();
    if (value.isString()) return value.toString().toLower() == QLatin1String("true");
    return false;
  }
  if (!json.contains(QLatin1String("filter_adult"))) return true;
  const QJsonValue value = json.value(QLatin1String("filter_adult"));
  if (value.isBool()) return value.toBool();
  return value.isDouble() && value.toDouble() == 1;
}

}  // namespace

ProviderDetails ProviderDetails::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  ProviderDetails d;
  // The lists pair the key written by `toJson` with the one written by `toApiJson`; a key renamed
  // there has to be added here, or saved records lose that field.
  d.name = r.text({"n", "name"}, {});
  d.url = r.text({"url"}, {});
  d.username = r.text({"u", "username"}, {});
  d.password = r.text({"p", "password"}, {});
  d.m3uUrl = r.text({"3", "m3u_url"}, {});
  d.xmltvUrl = r.text({"x", "xmltv_url"}, {});
  d.isM3u8 = r.flag({"m", "is_m3u8"}, false);
  d.vodEnabled = r.flag({"v", "vod_enabled"}, true);
  d.enabled = r.flag({"e", "enabled"}, true);
  d.homerunDeviceId = r.text({"h", "homerun_device_id"}, {});
  d.epgEnabled = r.flag({"epg", "epg_enabled"}, true);
  d.filterAdult = readFilterAdult(json);
  // An M3U provider written with its playlist under "url".
  const QString hint = r.text({"type", "provider_type"}, {});
  // With type "m3u" the address moves over and `url` is emptied, so it is not taken for a panel's
  // server. A record that already has a playlist URL keeps both fields.
  if (hint == QLatin1String("m3u") && d.m3uUrl.isEmpty() && !d.url.isEmpty()) {
    d.m3uUrl = d.url;
    d.url.clear();
  }
  return d;
}

QJsonObject ProviderDetails::toJson() const {
  return {{"n", name},     {"url", url},   {"u", username},  {"p", password},   {"3", m3uUrl},          {"x", xmltvUrl},
          {"m", isM3u8},   {"v", vodEnabled}, {"e", enabled}, {"h", homerunDeviceId}, {"epg", epgEnabled}, {"af", filterAdult}};
}

QJsonObject ProviderDetails::toApiJson() const {
  return {{"name", name},
          {"type", kind()},
          {"url", url},
          {"username", username},
          {"password", password},
          {"m3u_url", m3uUrl},
          {"xmltv_url", xmltvUrl},
          {"enabled", enabled},
          {"epg_enabled", epgEnabled},
          {"is_m3u8", isM3u8},
          {"filter_adult", filterAdult},
          {"homerun_device_id", homerunDeviceId},
          {"vod_enabled", vodEnabled}};
}

// The order is the precedence: a device id wins over a playlist, and a record with neither counts
// as "xtream", even without a server URL.
QString ProviderDetails::kind() const {
  if (!homerunDeviceId.isEmpty()) return QStringLiteral("hdhomerun");
  if (!m3uUrl.isEmpty()) return QStringLiteral("m3u");
  return QStringLiteral("xtream");
}

size_t qHash(const ProviderDetails& d, size_t seed) {
  // Each flag is shifted by a different amount; unshifted, `isM3u8` on with `vodEnabled` off would
  // hash like the reverse.
  auto flag = [](bool value) -> size_t { return value ? 1231 : 1237; };
  return seed ^ ::qHash(d.name) ^ ::qHash(d.url) ^ ::qHash(d.username) ^ ::qHash(d.password) ^ ::qHash(d.m3uUrl) ^
         ::qHash(d.xmltvUrl) ^ ::qHash(d.homerunDeviceId) ^ flag(d.isM3u8) ^ (flag(d.vodEnabled) << 1) ^
         (flag(d.enabled) << 2) ^ (flag(d.epgEnabled) << 3) ^ (flag(d.filterAdult) << 4);
}

Provider Provider::fromJson(const QJsonObject& json) {
  const QJsonValue text = json.value(QLatin1String("providerDetail"));
  if (!text.isString()) throw toolkit::JsonReadError("JSON field \"providerDetail\" is not a text");
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toString().toUtf8(), &error);
  // Valid JSON is not enough: an array at the top level is refused as well.
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    throw toolkit::JsonReadError("JSON field \"providerDetail\" does not hold a JSON object");
  }
  return {ProviderDetails::fromJson(document.object())};
}

QJsonObject Provider::toJson() const {
  // The inner object is stored as a string, not nested, because `fromJson` accepts only a text
  // here.
  return {{"providerDetail", QString::fromUtf8(QJsonDocument(providerDetail.toJson()).toJson(QJsonDocument::Compact))}};
}

}  // namespace app::catalog

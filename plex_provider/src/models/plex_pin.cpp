/*
 * Reads a sign-in PIN answer into its expiry, link page and candidate codes. fromJson gathers the
 * codes under their JSON names, sanitised, then picks the main one by priority; userCode() later
 * works from those stored values alone. Expiry is settled against the `nowUtc` passed in.
 */
#include "models/plex_pin.h"

#include <cmath>
#include <optional>

#include "utils/plex_json.h"

namespace plex {
namespace {

std::optional<qint64> integerSeconds(const QJsonObject& json, const char* key) {
  const QJsonValue value = json.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  const double d = value.toDouble();
  if (!value.isDouble() || std::floor(d) != d) {
    throw PlexFormatError(QStringLiteral("\"%1\" must be an integer").arg(QLatin1String(key)));
  }
  return static_cast<qint64>(d);
}

}  // namespace

QString PlexPin::sanitize(const QString& raw) {
  QString out;
  for (QChar c : raw.trimmed()) {
    const ushort u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) out.append(c);
  }
  return out.toUpper();
}

PlexPin PlexPin::fromJson(const QJsonObject& json, const QString& defaultLinkPage, const QDateTime& nowUtc) {
  PlexPin pin;
  std::optional<qint64> seconds = integerSeconds(json, "expiresIn");
  if (!seconds) seconds = integerSeconds(json, "expires_in");
  const std::optional<QString> expiresText = json::textOrAbsent(json, {"expiresAt"});
  const bool namesExpiry = seconds || expiresText;
  // An "expiresAt" alone gives a lifetime of 0, so if its text cannot be read the PIN expires at
  // `nowUtc` and does not get the default 600 seconds. A readable one replaces the time worked out
  // from "expiresIn".
  const qint64 lifetime = namesExpiry ? seconds.value_or(0) : kDefaultLifetimeSeconds;
  pin.expiresAt = nowUtc.addSecs(lifetime);
  if (expiresText) {
    if (auto parsed = json::isoUtc(*expiresText)) pin.expiresAt = *parsed;
  }
  for (const char* key : {"code", "userCode", "user_code", "pin", "pin_code", "deviceCode", "device_code"}) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) continue;
    const QString clean = sanitize(json::textOf(value));
    if (!clean.isEmpty()) pin.codes[QLatin1String(key)] = clean;
  }
  // The user code names rank before "code": {"code": "ab-12", "userCode": "wxyz"} stores "AB12"
  // and "WXYZ" and picks "WXYZ".
  for (const char* key : {"userCode", "user_code", "pin", "pin_code", "code", "deviceCode", "device_code"}) {
    auto found = pin.codes.find(QLatin1String(key));
    if (found != pin.codes.end()) {
      pin.code = found->second;
      break;
    }
  }
  pin.id = json::asText(json, {"id", "pinId"}, QString());
  pin.verificationUrl = json::textOrAbsent(json, {"verificationUrl", "verification_url"}).value_or(defaultLinkPage);
  return pin;
}

QString PlexPin::userCode() const {
  QString chosen;
  for (const char* key : {"userCode", "user_code"}) {
    auto found = codes.find(QLatin1String(key));
    if (found != codes.end()) {
      chosen = found->second;
      break;
    }
  }
  if (chosen.isEmpty()) chosen = code;
  // Changes nothing for a PIN from fromJson, whose codes are already sanitised, but covers public
  // fields that were filled in directly.
  return sanitize(chosen);
}

}  // namespace plex

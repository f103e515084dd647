/*
 * Turns loosely typed JSON members into plain values for the records. Key-list readers look for
 * the first usable member through `first` or the same rule, and `textOf` gives the text form that
 * several of them build on. Most mismatches end in an empty or absent value; `textOrAbsent` is the
 * strict one and throws. The boolean readers differ on purpose in the words they accept, so they
 * are not interchangeable.
 */
#include "utils/plex_json.h"

#include <cmath>

#include <QJsonDocument>

namespace plex {

QJsonObject PlexJson::object(const QJsonValue& value) { return value.isObject() ? value.toObject() : QJsonObject(); }

QList<QJsonObject> PlexJson::objectList(const QJsonValue& value) {
  QList<QJsonObject> list;
  if (value.isArray()) {
    // Elements that are not objects become empty objects instead of being dropped, so the list
    // keeps the array's length and positions.
    for (const QJsonValue& element : value.toArray()) list.append(object(element));
  } else if (value.isObject()) {
    list.append(value.toObject());
  }
  return list;
}

QList<QJsonObject> PlexJson::childList(const QJsonValue& value, const QString& key) {
  return objectList(object(value).value(key));
}

QJsonObject PlexJson::mediaContainer(const QJsonValue& value) {
  const QJsonObject m = object(value);
  const QJsonValue container = m.value(QStringLiteral("MediaContainer"));
  // A container that is present but not an object gives an empty object, not the outer one; only
  // an absent or null one falls back to `m`.
  if (!container.isUndefined() && !container.isNull()) return object(container);
  return m;
}

namespace json {

QJsonValue first(const QJsonObject& object, Keys keys) {
  for (const char* key : keys) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isUndefined() && !value.isNull()) return value;
  }
  return QJsonValue(QJsonValue::Undefined);
}

QString textOf(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      const double d = value.toDouble();
      // Doubles hold whole numbers exactly up to 2^53, about 9.007e15, so below this limit the
      // cast loses nothing and 12.0 prints as "12". Other values get 17 digits, enough to restore
      // the same double.
      if (std::floor(d) == d && std::fabs(d) < 9.0e15) return QString::number(static_cast<qint64>(d));
      return QString::number(d, 'g', 17);
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default: return QString();
  }
}

std::optional<QString> asText(const QJsonObject& object, Keys keys) {
  const QJsonValue value = first(object, keys);
  if (value.isUndefined()) return std::nullopt;
  return textOf(value);
}

QString asText(const QJsonObject& object, Keys keys, const QString& fallback) {
  return asText(object, keys).value_or(fallback);
}

std::optional<QString> textOrAbsent(const QJsonObject& object, Keys keys) {
  for (const char* key : keys) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) continue;
    // The first present key decides: a number under it throws even when a later key holds text.
    if (!value.isString()) throw PlexFormatError(QStringLiteral("\"%1\" must be text").arg(QLatin1String(key)));
    return value.toString();
  }
  return std::nullopt;
}

bool serverBool(const QJsonValue& value) {
  if (value.isBool()) return value.toBool();
  // Any non-zero number is true here, so 2 is true, while `triState` leaves 2 absent.
  if (value.isDouble()) return value.toDouble() != 0;
  if (value.isString()) {
    const QString text = value.toString();
    return text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
  }
  return false;
}

std::optional<QDateTime> isoUtc(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::ISODate);
  if (!parsed.isValid()) return std::nullopt;
  return parsed.toUTC();
}

std::optional<QDateTime> serverTime(const QJsonValue& value) {
  if (value.isDouble()) {
    // The number is taken as whole seconds, a fraction being cut off: 1700000000 gives
    // 2023-11-14T22:13:20 UTC.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(value.toDouble()), Qt::UTC);
  }
  if (value.isString()) return isoUtc(value.toString());
  return std::nullopt;
}

// Keeps "not stated" apart from false: "no", 2 or an object give an absent value.
std::optional<bool> triState(const QJsonValue& value) {
  if (value.isBool()) return value.toBool();
  if (value.isString()) {
    const QString text = value.toString();
    if (text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (text == QLatin1String("0") || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    return std::nullopt;
  }
  if (value.isDouble()) {
    if (value.toDouble() == 1) return true;
    if (value.toDouble() == 0) return false;
  }
  return std::nullopt;
}

bool liveBool(const QJsonValue& value) {
  if (value.isUndefined() || value.isNull()) return false;
  if (value.isBool()) return value.toBool();
  if (value.isDouble()) return value.toDouble() != 0;
  // Accepts "yes" in any case, which `serverBool` does not. Arrays and objects become JSON text,
  // match none of the words and read as false.
  const QString text = textOf(value).toLower();
  return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes");
}

std::optional<int64_t> liveInt(const QJsonValue& value) {
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  // Fractions are cut towards zero: 2.9 gives 2 and -2.9 gives -2.
  if (value.isDouble()) return static_cast<int64_t>(std::trunc(value.toDouble()));
  bool ok = false;
  // Only text that is wholly an integer parses, so "12" gives 12, while "2.5" and the boolean true
  // (as "true") are absent.
  const qint64 parsed = textOf(value).toLongLong(&ok);
  if (!ok) return std::nullopt;
  return parsed;
}

}  // namespace json
}  // namespace plex

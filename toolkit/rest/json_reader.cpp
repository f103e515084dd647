/*
 * Reads typed values out of one JSON object, where each field may go by several alternative keys.
 * Every reader starts with the same lookup, which treats null like a missing key. The strict
 * readers throw a JsonReadError on a value of the wrong type and give a fallback or an empty
 * result for a missing one, while the required ones throw for that too. The lenient readers
 * convert what they can and otherwise return the fallback.
 */
#include "rest/json_reader.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include <QJsonDocument>

namespace toolkit {

namespace {
// -2^63 <= d < 2^63: converting d to qint64 is defined.
bool fits_integer(double d) { return d >= -9.223372036854775808e18 && d < 9.223372036854775808e18; }
}  // namespace

// The first key with a non-null value wins: for keys a and b, {"a": null, "b": 7} gives 7. Its
// type is not looked at, so a wrongly typed value under an early key hides a good one under a
// later key.
std::optional<QJsonValue> JsonReader::find(Keys keys) const {
  for (const char* key : keys) {
    const QJsonValue value = object_.value(QLatin1String(key));
    if (!value.isUndefined() && !value.isNull()) return value;
  }
  return std::nullopt;
}

// Always throws, and callers rely on that when they use the value right after the check. The
// message names the first key, even if the value was found under another; the key list must not be
// empty.
void JsonReader::wrongType(Keys keys, const char* wanted) const {
  throw JsonReadError(std::string("JSON field \"") + *keys.begin() + "\" is not " + wanted);
}

std::optional<QString> JsonReader::optionalText(Keys keys) const {
  auto value = find(keys);
  if (!value) return std::nullopt;
  if (!value->isString()) wrongType(keys, "a text");
  return value->toString();
}

QString JsonReader::text(Keys keys, const QString& fallback) const { return optionalText(keys).value_or(fallback); }

QString JsonReader::requiredText(Keys keys) const {
  auto value = optionalText(keys);
  if (!value) wrongType(keys, "a text");
  return *value;
}

// Accepts every JSON type, so it does not throw for a mismatch as optionalText does.
std::optional<QString> JsonReader::optionalAnyText(Keys keys) const {
  auto value = find(keys);
  if (!value) return std::nullopt;
  switch (value->type()) {
    case QJsonValue::String: return value->toString();
    case QJsonValue::Bool: return value->toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      const double d = value->toDouble();
      // Below 2^53 a double holds each whole number exactly, so 1500000 becomes "1500000" and not
      // "1.5e+06".
      if (std::floor(d) == d && std::abs(d) < 9.007199254740992e15) return QString::number(qint64(d));
      // Seventeen significant digits are enough to read the same double back, at the price of
      // texts such as "0.10000000000000001" for 0.1.
      return QString::number(d, 'g', 17);
    }
    // Only lists and objects get here, since the lookup drops null; they become compact JSON text.
    default: return QString::fromUtf8(QJsonDocument::fromVariant(value->toVariant()).toJson(QJsonDocument::Compact));
  }
}

QString JsonReader::anyText(Keys keys, const QString& fallback) const {
  return optionalAnyText(keys).value_or(fallback);
}

std::optional<qint64> JsonReader::optionalInteger(Keys keys) const {
  auto value = find(keys);
  if (!value) return std::nullopt;
  // Strict about the type: the text "12" throws here, while lenientInteger reads it as 12.
  if (!value->isDouble()) wrongType(keys, "an integer");
  const double d = value->toDouble();
  // A whole number beyond 64 bits is no integer we can hold; Qt would give 0.
  if (std::floor(d) != d || !fits_integer(d)) wrongType(keys, "an integer");
  // The stored integer itself where there is one: ids above 2^53 lose digits in a double.
  constexpr qint64 kNone = std::numeric_limits<qint64>::min();
  const qint64 exact = value->toInteger(kNone);
  // The marker is itself a valid integer, -2^63. If the field holds just that, the cast of the
  // double gives the same value, so nothing is lost.
  return exact != kNone ? exact : qint64(d);
}

qint64 JsonReader::integer(Keys keys, qint64 fallback) const { return optionalInteger(keys).value_or(fallback); }

qint64 JsonReader::requiredInteger(Keys keys) const {
  auto value = optionalInteger(keys);
  if (!value) wrongType(keys, "an integer");
  return *value;
}

namespace {
// A number, or a text that parses as one by `parse`; else `fallback`.
template <typename T, typename Parse>
T numberOrText(const std::optional<QJsonValue>& value, T fallback, Parse parse) {
  if (!value) return fallback;
  if (value->isDouble()) {
    // Whole numbers exactly: 64-bit ids do not survive a double.
    if constexpr (std::is_integral_v<T>) {
      constexpr qint64 kNone = std::numeric_limits<qint64>::min();
      const qint64 exact = value->toInteger(kNone);
      // A fraction such as 2.5 has no exact integer, so it yields the marker and goes on to the
      // cast below, which cuts it to 2.
      if (exact != kNone) return static_cast<T>(exact);
    }
    // For integer types the double must already be in range, as the cast is undefined otherwise;
    // lenientInteger checks this before calling.
    return static_cast<T>(value->toDouble());
  }
  if (!value->isString()) return fallback;
  bool ok = false;
  // Surrounding spaces are allowed, so " 42 " reads as 42, but the rest must parse as a whole or
  // the fallback is used.
  const T parsed = parse(value->toString().trimmed(), &ok);
  return ok ? parsed : fallback;
}
}  // namespace

qint64 JsonReader::lenientInteger(Keys keys, qint64 fallback) const {
  const auto value = find(keys);
  // A number like 1e300 gives the fallback instead of reaching the undefined cast. Texts need no
  // such check, because parsing one that is too large fails by itself.
  if (value && value->isDouble() && !fits_integer(value->toDouble())) return fallback;
  return numberOrText<qint64>(value, fallback, [](const QString& text, bool* ok) { return text.toLongLong(ok); });
}

double JsonReader::real(Keys keys, double fallback) const {
  auto value = find(keys);
  if (!value) return fallback;
  if (!value->isDouble()) wrongType(keys, "a number");
  return value->toDouble();
}

// Unlike real, takes numbers sent as text: "7.5" gives 7.5, and "n/a" the fallback.
double JsonReader::lenientReal(Keys keys, double fallback) const {
  return numberOrText<double>(find(keys), fallback, [](const QString& text, bool* ok) { return text.toDouble(ok); });
}

bool JsonReader::flag(Keys keys, bool fallback) const {
  auto value = find(keys);
  if (!value) return fallback;
  if (!value->isBool()) wrongType(keys, "a flag");
  return value->toBool();
}

// Besides true and false, takes numbers, where anything but 0 is true, and the texts "true", "1",
// "false" and "0" in any case. Other texts, such as "yes", and lists or objects give the fallback.
bool JsonReader::lenientFlag(Keys keys, bool fallback) const {
  auto value = find(keys);
  if (!value) return fallback;
  if (value->isBool()) return value->toBool();
  if (value->isDouble()) return value->toDouble() != 0;
  if (value->isString()) {
    const QString text = value->toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
    if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
  }
  return fallback;
}

// A missing list and an empty one look the same to the caller; only a value of another type
// throws.
QJsonArray JsonReader::array(Keys keys) const {
  auto value = find(keys);
  if (!value) return {};
  if (!value->isArray()) wrongType(keys, "a list");
  return value->toArray();
}

// Errors thrown by the returned reader name just the inner field, not the path to it.
std::optional<JsonReader> JsonReader::child(Keys keys) const {
  auto value = find(keys);
  if (!value) return std::nullopt;
  if (!value->isObject()) wrongType(keys, "an object");
  return JsonReader(value->toObject());
}

}  // namespace toolkit

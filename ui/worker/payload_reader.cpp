/*
 * Turns entries of a QVariantMap into typed values and throws zenthra::TypeError for an entry of
 * another type. The required getters look the key up with value(), which gives an invalid QVariant
 * for an absent key, so absence and a wrong type fail in the same check. The optional and
 * defaulted getters ask has() first and then go through the required getter. A present value of
 * the wrong type therefore still throws instead of falling back to the default.
 */
#include "worker/payload_reader.h"

#include <limits>

#include "zenthra/zenthra_exception.h"

namespace app::worker {
namespace {

// Being [[noreturn]], it lets callers use the value straight after the check. Null is named
// separately because an invalid QVariant has no type name: text("providerName") on an empty map
// reports: payload "providerName" must be a text, not null.
[[noreturn]] void wrongType(const QString& key, const char* wanted, const QVariant& value) {
  const QString got = isNullValue(value) ? QStringLiteral("null") : QString::fromLatin1(value.typeName());
  throw zenthra::TypeError(QStringLiteral("payload \"%1\" must be %2, not %3").arg(key, QLatin1String(wanted), got));
}

// Goes by the stored type and converts nothing else: a double, a bool or the text "5" gives
// nullopt, which integer() turns into a TypeError.
std::optional<int64_t> asInteger(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
      return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
      return static_cast<int64_t>(value.toUInt());
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
      const qulonglong raw = value.toULongLong();
      // From 9223372036854775808 up, the cast would give a negative number, so such a value counts
      // as not an integer.
      if (raw > static_cast<qulonglong>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return static_cast<int64_t>(raw);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

bool isNullValue(const QVariant& value) { return !value.isValid() || value.typeId() == QMetaType::Nullptr; }

bool PayloadReader::has(const QString& key) const { return !isNullValue(payload_.value(key)); }

QString PayloadReader::text(const QString& key) const {
  const QVariant value = payload_.value(key);
  if (value.typeId() != QMetaType::QString) wrongType(key, "a text", value);
  return value.toString();
}

std::optional<QString> PayloadReader::optionalText(const QString& key) const {
  if (!has(key)) return std::nullopt;
  return text(key);
}

QString PayloadReader::textOr(const QString& key, const QString& fallback) const {
  return optionalText(key).value_or(fallback);
}

int64_t PayloadReader::integer(const QString& key) const {
  const QVariant value = payload_.value(key);
  const std::optional<int64_t> number = asInteger(value);
  if (!number) wrongType(key, "an integer", value);
  return *number;
}

int64_t PayloadReader::integerOr(const QString& key, int64_t fallback) const {
  return has(key) ? integer(key) : fallback;
}

bool PayloadReader::boolean(const QString& key) const {
  const QVariant value = payload_.value(key);
  if (value.typeId() != QMetaType::Bool) wrongType(key, "a boolean", value);
  return value.toBool();
}

bool PayloadReader::booleanOr(const QString& key, bool fallback) const { return has(key) ? boolean(key) : fallback; }

QDateTime PayloadReader::dateTime(const QString& key) const {
  const QVariant value = payload_.value(key);
  // A QDateTime variant can hold an invalid date, so the type alone is not enough; such a value is
  // refused like a wrong type.
  if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid()) wrongType(key, "a date-time", value);
  return value.toDateTime();
}

}  // namespace app::worker

/*
 * Turns loosely typed values into text, integers, doubles and flags, and durations into clock
 * text. The variant and JSON overloads follow the same idea but differ where the types do: JSON
 * has one number type, so a whole JSON number is an integer, while a variant holding a double
 * never is. The JSON overloads hand text on to the variant ones, so parsing rules live in one
 * place. Missing values and bad text give a default; a value of the wrong kind throws
 * ConversionError.
 */
#include "utils/value_conversions.h"

#include <cmath>
#include <limits>

#include <QStringList>

namespace app {

QString forceString(const QVariant& value) {
  if (value.typeId() == QMetaType::QString) return value.toString();
  if (!value.isValid() || value.isNull()) return "null";
  if (value.typeId() == QMetaType::Bool) return value.toBool() ? "true" : "false";
  if (value.typeId() == QMetaType::Double) {
    const double number = value.toDouble();
    // A whole double keeps a ".0", so 2.0 gives "2.0" and stays apart from the integer 2. The
    // limit lies just under 2^53, up to which a double holds whole numbers exactly, so the cast
    // loses nothing.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15) {
      return QString::number(static_cast<qint64>(number)) + ".0";
    }
    // 17 digits are enough to read the same double back, at the price of texts such as
    // "0.10000000000000001" for 0.1.
    return QString::number(number, 'g', 17);
  }
  if (value.canConvert<QString>()) return value.toString();
  return QString::fromUtf8(value.typeName());
}

// toInteger() returns its default when the number is not whole or does not fit. The default chosen
// is the lowest 64-bit value, so that one value is ambiguous and is settled by the comparison with
// -2^63 below.
std::optional<std::int64_t> wholeNumber(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  constexpr qint64 kNone = std::numeric_limits<qint64>::min();
  const qint64 exact = value.toInteger(kNone);
  if (exact != kNone) return exact;
  if (value.toDouble() == -9223372036854775808.0) return kNone;
  return std::nullopt;
}

QString forceString(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isNull() || value.isUndefined()) return "null";
  // Tried before any double is involved, so a large id keeps all its digits. Unlike the variant
  // form, a whole number has no ".0" here: 7 gives "7".
  if (const auto whole = wholeNumber(value)) return QString::number(*whole);
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (number == std::trunc(number) && std::fabs(number) < 9.0e15) return QString::number(static_cast<qint64>(number));
    return QString::number(number, 'g', 17);
  }
  return forceString(value.toVariant());
}

std::int64_t forceInt(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return 0;
  switch (value.typeId()) {
    case QMetaType::QString: {
      const QString text = value.toString();
      if (text.isEmpty()) return 0;
      bool ok = false;
      // Text is never an error: " 7 " gives 7, while "abc" and even "2.5" give 0. The number 2.5
      // itself throws below.
      const qlonglong parsed = text.trimmed().toLongLong(&ok);
      return ok ? parsed : 0;
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return value.toLongLong();
    default:
      // Doubles, flags, lists and maps end here, even a double with a whole value such as 2.0.
      throw ConversionError(std::string("not an integer: ") + value.typeName());
  }
}

std::int64_t forceInt(const QJsonValue& value) {
  if (value.isNull() || value.isUndefined()) return 0;
  if (value.isString()) return forceInt(QVariant(value.toString()));
  if (const auto whole = wholeNumber(value)) return *whole;
  if (value.isDouble()) {
    const double number = value.toDouble();
    // JSON has one number type: a whole number counts as an integer.
    if (number == std::trunc(number) && std::fabs(number) < 9.2e18) return static_cast<std::int64_t>(number);
    throw ConversionError("not an integer: " + std::to_string(number));
  }
  throw ConversionError("not an integer");
}

double forceDouble(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return 0;
  if (value.typeId() == QMetaType::QString) {
    const QString text = value.toString();
    if (text.isEmpty()) return 0;
    bool ok = false;
    const double parsed = text.trimmed().toDouble(&ok);
    return ok ? parsed : 0;
  }
  bool ok = false;
  // Qt decides what converts: true becomes 1, while a map has no numeric form and clears ok.
  const double converted = value.toDouble(&ok);
  if (!ok) throw ConversionError(std::string("no floating-point form: ") + value.typeName());
  return converted;
}

double forceDouble(const QJsonValue& value) {
  if (value.isNull() || value.isUndefined()) return 0;
  if (value.isDouble()) return value.toDouble();
  if (value.isString()) return forceDouble(QVariant(value.toString()));
  // JSON flags, arrays and objects end here. A flag therefore throws, although the variant
  // overload turns one into 1.
  throw ConversionError("no floating-point form");
}

bool parseBool(const QString& text) { return text.toLower() == "true"; }

// Takes whole days off first, then splits the remaining seconds. For 1 day and 5 s the remainder
// is 5, so hours and minutes are 0 and the text is "1:00:00:05"; the zero hours are kept because a
// day stands before them.
QString formatDuration(std::chrono::microseconds duration) {
  const std::int64_t total = duration.count();
  const std::int64_t days = total / 86'400'000'000LL;
  const std::int64_t seconds_left = (total % 86'400'000'000LL) / 1'000'000;
  const std::int64_t hours = seconds_left / 3600;
  const std::int64_t minutes = (seconds_left % 3600) / 60;
  const std::int64_t seconds = seconds_left % 60;
  auto two = [](std::int64_t v) { return QString::number(v).rightJustified(2, '0'); };
  QStringList parts;
  if (days != 0) parts << QString::number(days);
  if (days != 0 || hours != 0) parts << two(hours);
  parts << two(minutes) << two(seconds);
  return parts.join(':');
}

}  // namespace app

#pragma once
// Lenient converters for JSON and variant values, and the duration text of
// the player's clocks. None keeps state between calls; any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include <QJsonValue>
#include <QString>
#include <QVariant>

namespace app {

class ConversionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The text itself, else its text form (none gives "null").
QString forceString(const QVariant& value);
QString forceString(const QJsonValue& value);
// None, empty or unparsable text → 0; an integer as it is; anything else
// (a fractional number, a list, ...) raises ConversionError.
std::int64_t forceInt(const QVariant& value);
std::int64_t forceInt(const QJsonValue& value);
// None, empty or unparsable text → 0; numbers and flags by their own
// conversion; anything without one raises ConversionError.
double forceDouble(const QVariant& value);
double forceDouble(const QJsonValue& value);
// A JSON number that is a whole number within 64 bits, exactly: ids above
// 2^53 (playlist channels' hashed ids) must never pass through a double.
std::optional<std::int64_t> wholeNumber(const QJsonValue& value);
// True exactly for "true" in any letter case.
bool parseBool(const QString& text);

// 65 s → "01:05", 1 h 2 min 3 s → "01:02:03", 1 day 5 s → "1:00:00:05".
QString formatDuration(std::chrono::microseconds duration);

}  // namespace app

#pragma once
// Reads the values of one request's payload by the protocol's rules:
// required values must be present and of their type, optional ones may be
// absent or null (passed on as null), defaulted ones take their default when
// absent or null. A value of the wrong type, or a missing required one,
// raises zenthra::TypeError naming the key. Integers are 64-bit; an `int`
// value is accepted as one.
#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QVariantMap>

namespace app::worker {

class PayloadReader {
 public:
  explicit PayloadReader(const QVariantMap& payload) : payload_(payload) {}

  QString text(const QString& key) const;
  std::optional<QString> optionalText(const QString& key) const;
  QString textOr(const QString& key, const QString& fallback) const;
  int64_t integer(const QString& key) const;
  int64_t integerOr(const QString& key, int64_t fallback) const;
  bool boolean(const QString& key) const;
  bool booleanOr(const QString& key, bool fallback) const;
  QDateTime dateTime(const QString& key) const;

  // True when `key` holds a value that is not null.
  bool has(const QString& key) const;

 private:
  const QVariantMap& payload_;
};

// True for an absent entry, an invalid QVariant and std::nullptr_t.
bool isNullValue(const QVariant& value);

}  // namespace app::worker

#pragma once
// Reading the JSON answers of the core's API by the UI's rules:
// - a field may be read from several keys; the first one present and not
//   null wins (`{"number", "num"}`);
// - an absent or null field takes its default; a value of the wrong JSON
//   type is an error (`JsonReadError`), also for optional fields;
// - "lenient" readers also take numbers and flags given as text ("42",
//   "true"); text that does not parse gives the default;
// - "any text" turns any value into text (7 becomes "7").
// Plain value type; any thread.

#include <initializer_list>
#include <optional>
#include <stdexcept>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace toolkit {

class JsonReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JsonReader {
 public:
  using Keys = std::initializer_list<const char*>;

  explicit JsonReader(QJsonObject object) : object_(std::move(object)) {}
  const QJsonObject& object() const { return object_; }

  // The first value under `keys` that is present and not null.
  std::optional<QJsonValue> find(Keys keys) const;

  QString text(Keys keys, const QString& fallback) const;
  QString requiredText(Keys keys) const;
  std::optional<QString> optionalText(Keys keys) const;
  QString anyText(Keys keys, const QString& fallback) const;
  std::optional<QString> optionalAnyText(Keys keys) const;

  qint64 integer(Keys keys, qint64 fallback) const;
  qint64 requiredInteger(Keys keys) const;
  std::optional<qint64> optionalInteger(Keys keys) const;
  qint64 lenientInteger(Keys keys, qint64 fallback) const;

  double real(Keys keys, double fallback) const;
  double lenientReal(Keys keys, double fallback) const;

  bool flag(Keys keys, bool fallback) const;
  bool lenientFlag(Keys keys, bool fallback) const;

  QJsonArray array(Keys keys) const;  // empty when absent; error when not an array
  std::optional<JsonReader> child(Keys keys) const;  // error when not an object

 private:
  [[noreturn]] void wrongType(Keys keys, const char* wanted) const;
  QJsonObject object_;
};

}  // namespace toolkit

#pragma once
// Texts and JSON documents at the table boundary.
//
// NativeText: an argument text, NUL-terminated UTF-8 owned by the caller for
// the duration of one call (RAII, so it is freed on every path); an absent
// optional text is a null pointer. takeHeapText: copies a text the core
// allocated, releases it with zenthra_free_string at once and only then checks
// it (a text that is not UTF-8 raises FormatError after the release).
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace zenthra {

class NativeText {
 public:
  NativeText(const QString& text) : bytes_(text.toUtf8()), present_(true) {}
  NativeText(const std::optional<QString>& text)
      : bytes_(text ? text->toUtf8() : QByteArray()), present_(text.has_value()) {}
  NativeText(const QJsonObject& document);
  NativeText(const QJsonArray& document);
  NativeText(const NativeText&) = delete;
  NativeText& operator=(const NativeText&) = delete;

  const char* get() const { return present_ ? bytes_.constData() : nullptr; }
  // Length of the UTF-8 form in bytes, not in characters.
  int32_t byteLength() const { return static_cast<int32_t>(bytes_.size()); }

 private:
  QByteArray bytes_;
  bool present_;
};

// Null stays absent; the core's copy is always released.
std::optional<QString> takeHeapText(char* text);
// A text the core keeps (version, last errors, proxy URL): copied, never released.
std::optional<QString> copyCoreText(const char* text);

QJsonObject decodeObject(const QString& json);
QJsonArray decodeArray(const QString& json);

inline std::optional<QJsonObject> takeOptionalObject(char* text) {
  auto json = takeHeapText(text);
  if (!json) return std::nullopt;
  return decodeObject(*json);
}
inline std::optional<QJsonArray> takeOptionalArray(char* text) {
  auto json = takeHeapText(text);
  if (!json) return std::nullopt;
  return decodeArray(*json);
}
inline QJsonArray takeArrayOrEmpty(char* text) { return takeOptionalArray(text).value_or(QJsonArray()); }
inline QJsonObject takeObjectOrEmpty(char* text) { return takeOptionalObject(text).value_or(QJsonObject()); }

}  // namespace zenthra

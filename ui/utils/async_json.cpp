/*
 * Decodes event text with cheap checks on the first characters, so plain log lines are turned away
 * before the parser runs; the map variant reuses this and keeps only objects.
 */
#include "utils/async_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace app {

std::optional<QJsonValue> safeJsonDecodeEvent(const QString& text, const QString& /*source*/) {
  qsizetype start = 0;
  while (start < text.size() && text[start].isSpace()) ++start;
  // Covers the empty text too, and guarantees that front() below has a character to read.
  if (start == text.size()) return std::nullopt;
  const QStringView trimmed = QStringView(text).mid(start);
  if (trimmed.startsWith(u"::")) return std::nullopt;
  if (trimmed.front() != '{' && trimmed.front() != '[') return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  if (document.isObject()) return QJsonValue(document.object());
  if (document.isArray()) return QJsonValue(document.array());
  return std::nullopt;
}

std::optional<QJsonObject> safeJsonDecodeEventMap(const QString& text, const QString& source) {
  auto value = safeJsonDecodeEvent(text, source);
  // An array such as "[1]" decodes but gives nothing here.
  if (!value || !value->isObject()) return std::nullopt;
  return value->toObject();
}

}  // namespace app

/*
 * Converts between Qt values and the char pointers exchanged with the core. Answers pass through
 * takeHeapText or copyCoreText, depending on who owns the memory, and JSON then goes through
 * decodeObject or decodeArray, which share one parser. Malformed JSON raises FormatError, while
 * valid JSON of the wrong shape raises TypeError, as "[1]" does in decodeObject.
 */
#include "zenthra/native_text.h"

#include <QJsonDocument>
#include <QStringDecoder>

#include "zenthra/zenthra.h"
#include "zenthra/zenthra_exception.h"

namespace zenthra {
namespace {

QJsonDocument parse(const QString& json) {
  QJsonParseError error;
  QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) {
    throw FormatError(QStringLiteral("Invalid JSON from the core: ") + error.errorString());
  }
  return document;
}

}  // namespace

NativeText::NativeText(const QJsonObject& document)
    : bytes_(QJsonDocument(document).toJson(QJsonDocument::Compact)), present_(true) {}
NativeText::NativeText(const QJsonArray& document)
    : bytes_(QJsonDocument(document).toJson(QJsonDocument::Compact)), present_(true) {}

std::optional<QString> takeHeapText(char* text) {
  if (text == nullptr) return std::nullopt;
  // A deep copy, because the next line frees the memory it was read from.
  const QByteArray bytes(text);
  Zenthra::bindings()->zenthra_free_string(text);
  QStringDecoder decoder(QStringDecoder::Utf8);
  // The decoder works lazily and converts on assignment to QString; with auto, hasError would be
  // asked before any decoding.
  QString decoded = decoder(bytes);
  if (decoder.hasError()) throw FormatError(QStringLiteral("The core answered a text that is not UTF-8"));
  return decoded;
}

std::optional<QString> copyCoreText(const char* text) {
  if (text == nullptr) return std::nullopt;
  // Invalid bytes become replacement characters here instead of raising.
  return QString::fromUtf8(text);
}

QJsonObject decodeObject(const QString& json) {
  QJsonDocument document = parse(json);
  if (!document.isObject()) throw TypeError(QStringLiteral("Expected a JSON object from the core"));
  return document.object();
}

QJsonArray decodeArray(const QString& json) {
  QJsonDocument document = parse(json);
  if (!document.isArray()) throw TypeError(QStringLiteral("Expected a JSON array from the core"));
  return document.array();
}

}  // namespace zenthra

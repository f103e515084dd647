/*
 * Turns JSON arrays into text lists and back, and fetches the list or object a record cannot do
 * without. The two text readers differ in strictness: one converts each element, the other refuses
 * a non-text. A refusal leaves as `toolkit::JsonReadError` naming the key, so no partly read list
 * reaches the caller.
 */
#include "records/record_json.h"

#include "utils/value_conversions.h"

namespace app::catalog {

QStringList textsOfAny(const QJsonArray& array) {
  QStringList texts;
  texts.reserve(array.size());
  // A JSON null becomes the word "null" before `forceString` sees it, so the list keeps one entry
  // per element.
  for (const QJsonValue& value : array) texts.append(value.isNull() ? QStringLiteral("null") : forceString(value));
  return texts;
}

QStringList strictTexts(const QJsonArray& array, const char* key) {
  QStringList texts;
  texts.reserve(array.size());
  for (const QJsonValue& value : array) {
    if (!value.isString()) throw toolkit::JsonReadError(std::string("JSON list \"") + key + "\" holds a non-text");
    texts.append(value.toString());
  }
  return texts;
}

QJsonArray requiredArray(const toolkit::JsonReader& reader, const char* key) {
  auto value = reader.find({key});
  if (!value || !value->isArray()) throw toolkit::JsonReadError(std::string("JSON field \"") + key + "\" is not a list");
  return value->toArray();
}

toolkit::JsonReader requiredChild(const toolkit::JsonReader& reader, const char* key) {
  auto child = reader.child({key});
  if (!child) throw toolkit::JsonReadError(std::string("JSON field \"") + key + "\" is not an object");
  return *child;
}

QJsonArray toArray(const QStringList& texts) {
  QJsonArray array;
  for (const QString& text : texts) array.append(text);
  return array;
}

}  // namespace app::catalog

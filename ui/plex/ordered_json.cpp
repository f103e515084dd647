/*
 * Splits JSON text into raw slices by moving an index over it, so member order and the exact
 * spelling of values survive. skipValue finds where a value ends; the two splitting functions run
 * it over the whole array or object first, then walk the same text again to copy out the pieces.
 * Keys are decoded on the way, values are left raw for the caller.
 */
#include "plex/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace app::ordered_json {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skipSpace(const QByteArray& t, int& i) {
  while (i < t.size() && isSpace(t[i])) ++i;
}

// Moves `i` past one value; false on malformed text.
bool skipValue(const QByteArray& t, int& i) {
  skipSpace(t, i);
  if (i >= t.size()) return false;
  const char c = t[i];
  if (c == '"') {
    ++i;
    while (i < t.size()) {
      if (t[i] == '\\') {
        // An escape takes two bytes, so an escaped quote does not end the string. A backslash as
        // the last byte puts i beyond the size, which ends the loop and returns false.
        i += 2;
        continue;
      }
      if (t[i] == '"') {
        ++i;
        return true;
      }
      ++i;
    }
    return false;
  }
  if (c == '{' || c == '[') {
    const char close = c == '{' ? '}' : ']';
    ++i;
    skipSpace(t, i);
    if (i < t.size() && t[i] == close) {
      ++i;
      return true;
    }
    while (i < t.size()) {
      if (c == '{') {
        if (!skipValue(t, i)) return false;
        skipSpace(t, i);
        if (i >= t.size() || t[i] != ':') return false;
        ++i;
      }
      if (!skipValue(t, i)) return false;
      skipSpace(t, i);
      if (i < t.size() && t[i] == ',') {
        ++i;
        continue;
      }
      if (i < t.size() && t[i] == close) {
        ++i;
        return true;
      }
      return false;
    }
    return false;
  }
  // Numbers and words are not validated: any run up to a space, comma, colon or closing bracket
  // counts. An empty run is refused, which is how the trailing comma in [1,] fails.
  const int start = i;
  while (i < t.size() && !isSpace(t[i]) && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ':') ++i;
  return i > start;
}

}  // namespace

QJsonValue decode(const QByteArray& raw) {
  // The brackets let a bare string or number parse as an array element. Empty input gives no
  // element and 1,2 gives two, so both come back Undefined.
  const QJsonDocument doc = QJsonDocument::fromJson("[" + raw + "]");
  if (!doc.isArray() || doc.array().size() != 1) return QJsonValue(QJsonValue::Undefined);
  return doc.array().at(0);
}

QByteArray quote(const QString& text) {
  const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<std::vector<QByteArray>> arrayElements(const QByteArray& t) {
  int i = 0;
  skipSpace(t, i);
  if (i >= t.size() || t[i] != '[') return std::nullopt;
  int end = i;
  if (!skipValue(t, end)) return std::nullopt;
  int tail = end;
  skipSpace(t, tail);
  if (tail != t.size()) return std::nullopt;
  std::vector<QByteArray> elements;
  ++i;
  skipSpace(t, i);
  if (t[i] == ']') return elements;
  while (i < end) {
    skipSpace(t, i);
    const int start = i;
    if (!skipValue(t, i)) return std::nullopt;
    elements.push_back(t.mid(start, i - start));
    skipSpace(t, i);
    // For [1, 2] end is 6: the first pass leaves i at 3, the second at 6, which stops the loop.
    ++i;  // ',' or ']'
  }
  return elements;
}

std::optional<std::vector<std::pair<QString, QByteArray>>> objectMembers(const QByteArray& t) {
  int i = 0;
  skipSpace(t, i);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  int end = i;
  if (!skipValue(t, end)) return std::nullopt;
  std::vector<std::pair<QString, QByteArray>> members;
  ++i;
  skipSpace(t, i);
  if (t[i] == '}') return members;
  while (i < end) {
    skipSpace(t, i);
    const int keyStart = i;
    if (!skipValue(t, i)) return std::nullopt;
    const QJsonValue key = decode(t.mid(keyStart, i - keyStart));
    // skipValue accepts any kind of value as a key, so {1:2} gets this far and is refused here.
    if (!key.isString()) return std::nullopt;
    skipSpace(t, i);
    ++i;  // ':'
    skipSpace(t, i);
    const int valueStart = i;
    if (!skipValue(t, i)) return std::nullopt;
    members.emplace_back(key.toString(), t.mid(valueStart, i - valueStart));
    skipSpace(t, i);
    ++i;  // ',' or '}'
  }
  return members;
}

}  // namespace app::ordered_json

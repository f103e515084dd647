#pragma once
// Reading the answers of the core's Plex functions: the container helpers
// (`PlexJson`) and the value rules the records share. Several server
// versions name one member differently, so most readers take a list of
// candidate keys: the first key whose member is present and not null wins.
//
// Pure functions; any thread. A reader that meets a member of a kind it must
// refuse throws PlexFormatError, which fails the whole record (and the
// operation that read it).
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace plex {

class PlexFormatError : public std::runtime_error {
 public:
  explicit PlexFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

using Keys = std::initializer_list<const char*>;

struct PlexJson {
  // A JSON object unchanged; anything else an empty object.
  static QJsonObject object(const QJsonValue& value);
  // Absent: empty; a list: each element as `object`; one object: a list of it.
  static QList<QJsonObject> objectList(const QJsonValue& value);
  static QList<QJsonObject> childList(const QJsonValue& value, const QString& key);
  // The "MediaContainer" member when present, else the object itself.
  static QJsonObject mediaContainer(const QJsonValue& value);
};

namespace json {
// The first member of `keys` that is present and not null; Undefined when none.
QJsonValue first(const QJsonObject& object, Keys keys);
// Any present value in its text form (12 gives "12", true gives "true").
QString textOf(const QJsonValue& value);
std::optional<QString> asText(const QJsonObject& object, Keys keys);
QString asText(const QJsonObject& object, Keys keys, const QString& fallback);
// Text or absent; any other kind throws PlexFormatError naming the key.
std::optional<QString> textOrAbsent(const QJsonObject& object, Keys keys);
// Server rule: true for true, a non-zero number, "1" or "true" (any case).
bool serverBool(const QJsonValue& value);
// Server rule: integer seconds since the epoch, or ISO-8601 text; UTC.
std::optional<QDateTime> serverTime(const QJsonValue& value);
// Home-user rule: true/false, "1"/"0", "true"/"false" (any case), 1/0; else absent.
std::optional<bool> triState(const QJsonValue& value);
// Live TV rules.
bool liveBool(const QJsonValue& value);
std::optional<int64_t> liveInt(const QJsonValue& value);
// ISO-8601 text to UTC; absent when it does not parse.
std::optional<QDateTime> isoUtc(const QString& text);
}  // namespace json

}  // namespace plex

#pragma once
// JSON with its member order kept: QJsonObject sorts keys, but the enabled
// sections of a linked server are shown in the order they were chosen.
// These split valid JSON text into its parts as written, without decoding
// the values. Pure functions; any thread.
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace app::ordered_json {

// The raw text of each element of a JSON array text; absent when the text is
// not one array.
std::optional<std::vector<QByteArray>> arrayElements(const QByteArray& text);
// Each member of a JSON object text as (decoded key, raw value text).
std::optional<std::vector<std::pair<QString, QByteArray>>> objectMembers(const QByteArray& text);
// One raw value decoded (any kind, strings and numbers included).
QJsonValue decode(const QByteArray& raw);
// A text as a JSON string literal.
QByteArray quote(const QString& text);

}  // namespace app::ordered_json

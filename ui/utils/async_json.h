#pragma once
// Tolerant decoding of event payloads (core events, the catalogue socket,
// media events): leading white space is skipped; an empty text, a text that
// starts with "::" (the core's plain log lines) or one that starts with
// neither "{" nor "[" gives nothing, as does text that does not decode.
// `source` names the caller ("NATIVE_EVENTS", "CATALOG_WS", ...); the
// decoding does not depend on it. Pure; any thread.

#include <optional>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace app {

std::optional<QJsonValue> safeJsonDecodeEvent(const QString& text, const QString& source);
// Only an object (a map with text keys).
std::optional<QJsonObject> safeJsonDecodeEventMap(const QString& text, const QString& source);

}  // namespace app

/*
 * Reads and writes guide events and the compact programme record. Events are decoded strictly, and
 * a failure is logged before it goes on to the caller; programmes are read leniently, with
 * defaults. `fromEvent` links the two by flattening an event into a programme with times in
 * seconds.
 */
#include "records/epg_records.h"

#include <cstdlib>

#include <QJsonDocument>

#include "records/record_json.h"
#include "rest/json_reader.h"
#include "utils/logger.h"

namespace app::catalog {

using toolkit::JsonReader;
using toolkit::JsonReadError;

namespace {
// The widest span a date can take, either side of the epoch.
constexpr qint64 kDateLimitSeconds = 8'640'000'000'000;

qint64 instantSeconds(const JsonReader& r, const char* key) {
  const qint64 seconds = r.requiredInteger({key});
  // The limit itself is allowed on both sides: 8640000000000 passes and 8640000000001 throws.
  if (std::llabs(seconds) > kDateLimitSeconds) {
    throw JsonReadError(std::string("JSON field \"") + key + "\" is outside the range of dates");
  }
  return seconds;
}

EpgEventDto decodeEvent(const QJsonObject& json) {
  const JsonReader r(json);
  EpgEventDto d;
  const qint64 start = instantSeconds(r, "start");
  const qint64 end = instantSeconds(r, "end");
  // The id is only ever written back out; one derived from the start is as
  // good as any while the answer carries none.
  d.id = r.integer({"id"}, static_cast<qint64>(::qHash(start)));
  d.start = QDateTime::fromSecsSinceEpoch(start);
  d.end = QDateTime::fromSecsSinceEpoch(end);
  d.title = r.requiredText({"title"});
  d.description = r.optionalText({"description"});
  return d;
}
}  // namespace

// Wraps `decodeEvent` only to log the failing object, so the decoding itself stays free of
// logging.
EpgEventDto EpgEventDto::fromJson(const QJsonObject& json) {
  try {
    return decodeEvent(json);
  } catch (const std::exception& error) {
    const QJsonValue channel = json.value(QStringLiteral("epg_channel_id"));
    // The id goes through a one-key object so the reader can turn a value that is not a text into
    // text for the log line.
    const QString channelText =
        channel.isUndefined() || channel.isNull()
            ? QStringLiteral("null")
            : JsonReader(QJsonObject{{"c", channel}}).anyText({"c"}, QStringLiteral("null"));
    logE(QStringLiteral("EpgEventDto.fromJson failed for channel ") + channelText + QStringLiteral(": ") +
         QString::fromUtf8(error.what()) + QStringLiteral("\nJSON: ") +
         QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
    // Rethrows the same exception, so its type survives for callers that catch `JsonReadError`.
    throw;
  }
}

QJsonObject EpgEventDto::toJson() const {
  return {{"id", id},
          {"start", start.toMSecsSinceEpoch()},
          {"end", end.toMSecsSinceEpoch()},
          {"title", title},
          {"description", orNull(description)}};
}

EpgProg EpgProg::fromEvent(const EpgEventDto& event) {
  // A missing description becomes an empty text, and offset and `i` start as 0 and empty.
  return {event.title, event.description.value_or(QString()), event.startSecs(), event.endSecs(), 0, QString()};
}

EpgProg EpgProg::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  return {r.text({"t"}, {}), r.text({"d"}, {}), r.lenientInteger({"s"}, 0), r.lenientInteger({"e"}, 0),
          r.lenientInteger({"o"}, 0), r.anyText({"i"}, {})};
}

QJsonObject EpgProg::toJson() const { return {{"t", t}, {"d", d}, {"i", i}, {"s", s}, {"e", e}, {"o", o}}; }

// Must cover no field that equality ignores: hashing `o` or `i` would give equal programmes
// different hashes and break sets of them.
size_t qHash(const EpgProg& prog, size_t seed) {
  return ::qHash(prog.t, seed) ^ ::qHash(prog.d, seed) ^ ::qHash(prog.s, seed) ^ ::qHash(prog.e, seed);
}

}  // namespace app::catalog

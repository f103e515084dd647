/*
 * Converts guide events and compact programme records from and to JSON. Reading an event is strict
 * about its start, end and title, while a compact record gets defaults for what is absent;
 * `fromEvent` turns the first kind into the second.
 */
#include "catalog/epg_records.h"

#include "catalog/record_json.h"
#include "rest/json_reader.h"

namespace app::catalog {

using toolkit::JsonReader;

EpgEventDto EpgEventDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  EpgEventDto d;
  const qint64 start = r.requiredInteger({"start"});
  const qint64 end = r.requiredInteger({"end"});
  // The start doubles as the id when none is sent, so it is read first: an event starting at 5000
  // without an id gets id 5000.
  d.id = r.integer({"id"}, start);
  d.start = QDateTime::fromSecsSinceEpoch(start);
  d.end = QDateTime::fromSecsSinceEpoch(end);
  d.title = r.requiredText({"title"});
  d.description = r.optionalText({"description"});
  return d;
}

QJsonObject EpgEventDto::toJson() const {
  return {{"id", id}, {"start", startSecs()}, {"end", endSecs()}, {"title", title}, {"description", orNull(description)}};
}

EpgProg EpgProg::fromEvent(const EpgEventDto& event) {
  return {event.title, event.description.value_or(QString()), event.startSecs(), event.endSecs(), 0, QString()};
}

EpgProg EpgProg::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  // The values fill the struct by position, so their order must stay that of the fields in the
  // header.
  return {r.text({"t"}, {}), r.text({"d"}, {}), r.lenientInteger({"s"}, 0), r.lenientInteger({"e"}, 0),
          r.lenientInteger({"o"}, 0), r.anyText({"i"}, {})};
}

QJsonObject EpgProg::toJson() const { return {{"t", t}, {"d", d}, {"s", s}, {"e", e}, {"o", o}, {"i", i}}; }

}  // namespace app::catalog

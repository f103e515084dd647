/*
 * Reads and writes a movie or series item. Identifiers go through forceString, so they are held as
 * text whatever JSON type they came in, while counts and ratings go through the numeric
 * conversions. The reader settles alternative keys and the two rating scales once, and toJson then
 * writes a single key for each field.
 */
#include "records/xstream.h"

#include "rest/json_reader.h"
#include "utils/value_conversions.h"

namespace app::catalog {

using toolkit::JsonReader;

namespace {
// Turns an absent key into JSON null, so a numeric conversion can take the lookup directly.
QJsonValue valueOf(const JsonReader& r, toolkit::JsonReader::Keys keys) { return r.find(keys).value_or(QJsonValue()); }
}  // namespace

XStream XStream::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  XStream s;
  s.name = r.text({"name"}, {});
  // No test for zero follows, unlike in XChannel::fromJson.
  if (auto id = r.find({"stream_id", "id"})) s.streamId = forceString(*id);
  s.streamIcon = r.anyText({"stream_icon", "icon"}, {});
  if (auto epg = r.find({"epg_channel_id"})) s.epgChannelId = forceString(*epg);
  if (auto category = r.find({"category_id"})) s.categoryId = forceString(*category);
  s.streamType = r.text({"stream_type"}, {});
  s.containerExtension = r.text({"container_extension"}, {});
  if (auto series = r.find({"series_id"})) s.seriesId = forceString(*series);
  s.seriesName = r.text({"series_name"}, {});
  s.seriesYear = r.text({"series_year"}, {});
  if (auto db = r.find({"db_id"})) s.dbId = forceInt(*db);
  s.num = forceInt(valueOf(r, {"num"}));
  const double rating = forceDouble(valueOf(r, {"rating"}));
  const double fiveBased = forceDouble(valueOf(r, {"rating_5based"}));
  // Brings the five-based scale to ten: 0 with 4.2 gives 8.4, while 7 with 4.2 stays 7. A negative
  // five-based value is ignored.
  s.rating = rating == 0 && fiveBased > 0 ? fiveBased * 2 : rating;
  s.added = forceInt(valueOf(r, {"added"}));
  s.directSource = r.text({"direct_source"}, {});
  if (json.contains(QLatin1String("link"))) {
    const QJsonValue link = json.value(QLatin1String("link"));
    // Once the key is present it must hold a string, so even null throws; an absent key leaves the
    // link empty.
    if (!link.isString()) throw toolkit::JsonReadError("JSON field \"link\" is not a text");
    s.link = link.toString();
  }
  // Read only to refuse a malformed item; the UI has no use for it.
  (void)r.optionalText({"custom_sid"});
  return s;
}

// The five-based rating has no key of its own, since the doubled value is already in "rating".
QJsonObject XStream::toJson() const {
  return {{"name", name},
          {"stream_id", streamId},
          {"category_id", categoryId},
          {"stream_icon", streamIcon},
          {"epg_channel_id", epgChannelId},
          {"stream_type", streamType},
          {"rating", rating},
          {"added", static_cast<qint64>(added)},
          {"link", link},
          {"container_extension", containerExtension},
          {"direct_source", directSource},
          {"num", static_cast<qint64>(num)},
          {"series_id", seriesId},
          {"series_name", seriesName},
          {"series_year", seriesYear},
          {"db_id", dbId ? QJsonValue(static_cast<qint64>(*dbId)) : QJsonValue()}};
}

}  // namespace app::catalog

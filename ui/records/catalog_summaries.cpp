/*
 * Converts the catalogue's summary records from and to JSON. Each `fromJson` wraps the object in a
 * `JsonReader` and fills a fresh record, taking a default or none for what may be missing, while
 * the category forms throw when an identifying field is absent. Movie and series categories share
 * one reader and one copier in their base, so the derived types only choose which record type
 * comes back. The `toJson` methods write the preferred key alone, which is the one the matching
 * reader tries first.
 */
#include "records/catalog_summaries.h"

#include "records/record_json.h"
#include "rest/json_reader.h"
#include "utils/value_conversions.h"

namespace app::catalog {

using toolkit::JsonReader;

// No field is required here. The record's own initial values serve as the text defaults, so an
// object without "name" gives "Unknown Channel" and one without "providerCategoryId" gives "0".
// Changing an initial value in the struct therefore changes what a missing key reads as.
ChannelSummaryDto ChannelSummaryDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  ChannelSummaryDto d;
  d.id = r.integer({"id"}, 0);
  d.providerName = r.text({"providerName"}, d.providerName);
  d.providerCategoryId = r.text({"providerCategoryId"}, d.providerCategoryId);
  d.sourceStreamId = r.integer({"sourceStreamId"}, 0);
  d.name = r.text({"name"}, d.name);
  // Read as text of any value because a channel number may arrive as a JSON number or as a text.
  d.number = r.anyText({"number", "num"}, QString());
  d.logoUrl = r.optionalText({"logoUrl"});
  d.epgChannelId = r.optionalAnyText({"epgChannelId", "epg_id"});
  d.streamUrl = r.optionalAnyText({"streamUrl", "url"});
  d.isHidden = r.flag({"isHidden"}, false);
  d.isAdult = r.flag({"isAdult"}, false);
  d.tvArchive = r.integer({"tvArchive"}, 0);
  d.tvArchiveDuration = r.integer({"tvArchiveDuration"}, 0);
  return d;
}

// Optional texts that hold nothing are written as null rather than left out, so these keys are
// present in the result either way.
QJsonObject ChannelSummaryDto::toJson() const {
  return {{"id", id},
          {"providerName", providerName},
          {"providerCategoryId", providerCategoryId},
          {"sourceStreamId", sourceStreamId},
          {"name", name},
          {"number", number},
          {"logoUrl", orNull(logoUrl)},
          {"epgChannelId", orNull(epgChannelId)},
          {"streamUrl", orNull(streamUrl)},
          {"isHidden", isHidden},
          {"isAdult", isAdult},
          {"tvArchive", tvArchive},
          {"tvArchiveDuration", tvArchiveDuration}};
}

// A category cannot be used without its ids and names, so those four throw when missing instead of
// taking a default as a channel does. The half-filled local record is then simply dropped.
CategorySummaryDto CategorySummaryDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  CategorySummaryDto d;
  d.id = r.requiredInteger({"id", "dbCategoryId"});
  d.providerName = r.requiredText({"providerName"});
  d.providerCategoryId = r.requiredText({"providerCategoryId"});
  d.name = r.requiredText({"name"});
  // {"count":12} without "channelCount" gives 12; with neither key the count is 0.
  d.channelCount = r.integer({"channelCount", "count"}, 0);
  d.lastUpdated = r.optionalInteger({"lastUpdated"});
  d.isHidden = r.flag({"isHidden"}, false);
  d.isAdult = r.flag({"isAdult"}, false);
  return d;
}

QJsonObject CategorySummaryDto::toJson() const {
  QJsonObject json{{"id", id},
                   {"providerName", providerName},
                   {"providerCategoryId", providerCategoryId},
                   {"name", name},
                   {"channelCount", channelCount}};
  // Added conditionally, hence the separate object instead of one returned list. The late
  // insertion does not affect the output order, because QJsonObject keeps its keys sorted.
  if (lastUpdated) json.insert("lastUpdated", *lastUpdated);
  json.insert("isHidden", isHidden);
  json.insert("isAdult", isAdult);
  return json;
}

// Fills this record in place, so a throw at "name" leaves the ids already overwritten. The
// `fromJson` callers run it on a new local record, which keeps a partly read one from getting out.
void ItemCategorySummaryDto::read(const QJsonObject& json) {
  const JsonReader r(json);
  id = r.requiredInteger({"id", "dbCategoryId"});
  providerName = r.requiredText({"providerName"});
  providerCategoryId = r.requiredText({"providerCategoryId"});
  name = r.requiredText({"name"});
  itemCount = r.integer({"itemCount", "count"}, 0);
  lastUpdated = r.optionalInteger({"lastUpdated"});
  isHidden = r.flag({"isHidden"}, false);
  isAdult = r.flag({"isAdult"}, false);
}

// The live form's `channelCount` becomes `itemCount`: a category with 12 channels and a
// `lastUpdated` gives a count of 12 and no time, and `toJson` then omits "lastUpdated".
void ItemCategorySummaryDto::copyFrom(const CategorySummaryDto& category) {
  id = category.id;
  providerName = category.providerName;
  providerCategoryId = category.providerCategoryId;
  name = category.name;
  itemCount = category.channelCount;
  // Cleared explicitly, so that a time already held by the target does not survive the copy.
  lastUpdated.reset();
  isHidden = category.isHidden;
  isAdult = category.isAdult;
}

// The count goes out as "itemCount", which `CategorySummaryDto::fromJson` does not look for; that
// reader would give 0 for an object written here.
QJsonObject ItemCategorySummaryDto::toJson() const {
  QJsonObject json{{"id", id},
                   {"providerName", providerName},
                   {"providerCategoryId", providerCategoryId},
                   {"name", name},
                   {"itemCount", itemCount}};
  if (lastUpdated) json.insert("lastUpdated", *lastUpdated);
  json.insert("isHidden", isHidden);
  json.insert("isAdult", isAdult);
  return json;
}

VodCategorySummaryDto VodCategorySummaryDto::fromJson(const QJsonObject& json) {
  VodCategorySummaryDto d;
  d.read(json);
  return d;
}

VodCategorySummaryDto VodCategorySummaryDto::fromCategory(const CategorySummaryDto& category) {
  VodCategorySummaryDto d;
  d.copyFrom(category);
  return d;
}

SeriesCategorySummaryDto SeriesCategorySummaryDto::fromJson(const QJsonObject& json) {
  SeriesCategorySummaryDto d;
  d.read(json);
  return d;
}

SeriesCategorySummaryDto SeriesCategorySummaryDto::fromCategory(const CategorySummaryDto& category) {
  SeriesCategorySummaryDto d;
  d.copyFrom(category);
  return d;
}

// Nothing is required: missing texts become empty, not "Unknown" as for a channel, and missing
// numbers become 0 or none.
VodSummaryDto VodSummaryDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  VodSummaryDto d;
  d.id = r.integer({"id"}, 0);
  d.providerName = r.text({"providerName"}, QString());
  d.providerCategoryId = r.text({"providerCategoryId"}, QString());
  // A present "sourceStreamId" wins even when it is 0, since the test is on the optional and not
  // on its number. {"sourceStreamId":7,"stream_id":"9"} gives 7, {"stream_id":"9"} gives 9, and
  // with neither key the field keeps its 0.
  if (auto source = r.optionalInteger({"sourceStreamId"})) {
    d.sourceStreamId = *source;
  } else if (auto legacy = r.find({"stream_id"})) {
    // The combined search writes the panel's key, as a number or its text.
    d.sourceStreamId = forceInt(*legacy);
  }
  d.title = r.text({"title", "name"}, QString());
  d.posterUrl = r.optionalText({"posterUrl", "logo"});
  d.runtimeMinutes = r.optionalInteger({"runtimeMinutes"});
  d.isHidden = r.flag({"isHidden"}, false);
  d.isAdult = r.flag({"isAdult"}, false);
  return d;
}

// The stream id is written as "sourceStreamId" whichever key it came from, so reading the result
// back does not need the fallback.
QJsonObject VodSummaryDto::toJson() const {
  return {{"id", id},
          {"providerName", providerName},
          {"providerCategoryId", providerCategoryId},
          {"sourceStreamId", sourceStreamId},
          {"title", title},
          {"posterUrl", orNull(posterUrl)},
          {"runtimeMinutes", orNull(runtimeMinutes)},
          {"isHidden", isHidden},
          {"isAdult", isAdult}};
}

// `seriesId` is held as text, unlike the movie's integer stream id, and is empty when neither key
// is present.
SeriesSummaryDto SeriesSummaryDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  SeriesSummaryDto d;
  d.id = r.integer({"id"}, 0);
  d.providerName = r.text({"providerName"}, QString());
  d.providerCategoryId = r.text({"providerCategoryId"}, QString());
  d.seriesId = r.text({"seriesId", "series_id"}, QString());
  d.title = r.text({"title", "name"}, QString());
  d.posterUrl = r.optionalText({"posterUrl", "cover"});
  d.isHidden = r.flag({"isHidden"}, false);
  d.isAdult = r.flag({"isAdult"}, false);
  return d;
}

QJsonObject SeriesSummaryDto::toJson() const {
  return {{"id", id},
          {"providerName", providerName},
          {"providerCategoryId", providerCategoryId},
          {"seriesId", seriesId},
          {"title", title},
          {"posterUrl", orNull(posterUrl)},
          {"isHidden", isHidden},
          {"isAdult", isAdult}};
}

}  // namespace app::catalog

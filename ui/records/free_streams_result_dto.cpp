/*
 * Converts the free streams answer from and to JSON as a tree: the result holds sections and
 * recommended playlists, and each section holds playlists of its own. Reading goes down the tree
 * through `objects` and writing through `toObjects`, both of which rely on the element type's own
 * `fromJson` or `toJson`. Only the user's country may be absent; a fault anywhere else throws and
 * no partial result is returned.
 */
#include "records/free_streams_result_dto.h"

#include <QJsonArray>

#include "records/record_json.h"
#include "rest/json_reader.h"

namespace app::catalog {

using toolkit::JsonReader;

namespace {
// Decodes every element in list order. One element that fails makes the whole list fail; none is
// skipped. An empty array gives an empty list.
template <typename T>
QList<T> objects(const QJsonArray& array, const char* key) {
  QList<T> list;
  for (const QJsonValue& value : array) {
    // Checked first because `toObject()` gives an empty object for any other value, and the error
    // would then name a missing field instead of the list.
    if (!value.isObject()) throw toolkit::JsonReadError(std::string("JSON list \"") + key + "\" holds a non-object");
    list.append(T::fromJson(value.toObject()));
  }
  return list;
}
template <typename T>
QJsonArray toObjects(const QList<T>& list) {
  QJsonArray array;
  for (const T& item : list) array.append(item.toJson());
  return array;
}
}  // namespace

FreeStreamsCountryDto FreeStreamsCountryDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  // Braced initialisers are evaluated left to right, so a missing "code" is reported before a
  // missing "name".
  return {r.requiredText({"code"}), r.requiredText({"name"})};
}

QJsonObject FreeStreamsCountryDto::toJson() const { return {{"code", code}, {"name", name}}; }

FreeStreamsPlaylistDto FreeStreamsPlaylistDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  FreeStreamsPlaylistDto d;
  d.id = r.requiredText({"id"});
  d.fileName = r.requiredText({"fileName"});
  d.countryCode = r.requiredText({"countryCode"});
  d.countryName = r.requiredText({"countryName"});
  d.displayTitle = r.requiredText({"displayTitle"});
  d.downloadUrl = r.requiredText({"downloadUrl"});
  // The array itself must be present, though it may be empty.
  d.languageCodes = strictTexts(requiredArray(r, "languageCodes"), "languageCodes");
  return d;
}

QJsonObject FreeStreamsPlaylistDto::toJson() const {
  return {{"id", id},
          {"fileName", fileName},
          {"countryCode", countryCode},
          {"countryName", countryName},
          {"displayTitle", displayTitle},
          {"downloadUrl", downloadUrl},
          {"languageCodes", toArray(languageCodes)}};
}

FreeStreamsSectionDto FreeStreamsSectionDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  return {r.requiredText({"languageCode"}), r.requiredText({"languageName"}),
          objects<FreeStreamsPlaylistDto>(requiredArray(r, "playlists"), "playlists")};
}

QJsonObject FreeStreamsSectionDto::toJson() const {
  return {{"languageCode", languageCode}, {"languageName", languageName}, {"playlists", toObjects(playlists)}};
}

FreeStreamsResultDto FreeStreamsResultDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  FreeStreamsResultDto d;
  d.sections = objects<FreeStreamsSectionDto>(requiredArray(r, "sections"), "sections");
  d.recommended = objects<FreeStreamsPlaylistDto>(requiredArray(r, "recommended"), "recommended");
  // A missing country leaves the field unset, but one that is present must be complete: without
  // its "code" or "name" the whole result fails.
  if (auto country = r.child({"userCountry"})) d.userCountry = FreeStreamsCountryDto::fromJson(country->object());
  d.userLanguageCodes = strictTexts(requiredArray(r, "userLanguageCodes"), "userLanguageCodes");
  d.userLanguageNames = strictTexts(requiredArray(r, "userLanguageNames"), "userLanguageNames");
  return d;
}

QJsonObject FreeStreamsResultDto::toJson() const {
  return {{"sections", toObjects(sections)},
          {"recommended", toObjects(recommended)},
          {"userCountry", userCountry ? QJsonValue(userCountry->toJson()) : QJsonValue()},
          {"userLanguageCodes", toArray(userLanguageCodes)},
          {"userLanguageNames", toArray(userLanguageNames)}};
}

}  // namespace app::catalog

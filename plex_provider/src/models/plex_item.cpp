/*
 * Turns the JSON of a library entry into a PlexItem tree of item, media versions, parts and
 * streams, where each level's fromJson builds the list below it. Numbers, times and flags go
 * through tolerant local readers that answer nullopt for a kind of value they do not handle, so an
 * odd one leaves its field empty instead of failing the item. Text goes through the json helpers,
 * which can throw PlexFormatError and so end the whole parse.
 */
#include "models/plex_item.h"

#include <cmath>

#include "utils/plex_json.h"

namespace plex {
namespace {

// Fractions are cut toward zero, so 12.9 gives 12 and -12.9 gives -12. Text must be a whole number
// in full: "12" gives 12, while "12.9" or an empty text gives nullopt, not 0.
std::optional<int64_t> itemInt(const QJsonValue& v) {
  if (v.isDouble()) return static_cast<int64_t>(std::trunc(v.toDouble()));
  if (v.isString()) {
    bool ok = false;
    const qint64 parsed = v.toString().toLongLong(&ok);
    if (ok) return parsed;
  }
  return std::nullopt;
}

std::optional<int64_t> intOf(const QJsonObject& o, Keys keys) { return itemInt(json::first(o, keys)); }

std::optional<QDateTime> itemTime(const QJsonValue& v) {
  if (v.isDouble()) {
    const auto n = static_cast<int64_t>(std::trunc(v.toDouble()));
    // Numbers above 10^12 count milliseconds, the rest seconds: 1700000000 and 1700000000000 both
    // land on the same moment in November 2023.
    const QDateTime utc = n > 1'000'000'000'000LL ? QDateTime::fromMSecsSinceEpoch(n, Qt::UTC)
                                                  : QDateTime::fromSecsSinceEpoch(n, Qt::UTC);
    return utc.toLocalTime();
  }
  if (v.isString() && !v.toString().isEmpty()) {
    QDateTime parsed = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!parsed.isValid()) {
      const QDate date = QDate::fromString(v.toString(), Qt::ISODate);
      if (date.isValid()) parsed = QDateTime(date, QTime(0, 0));
    }
    if (parsed.isValid()) return parsed.toLocalTime();
  }
  return std::nullopt;
}

std::optional<bool> streamBool(const QJsonValue& v) {
  if (v.isBool()) return v.toBool();
  if (v.isDouble()) return v.toDouble() != 0;
  // Any other text, such as "yes", is a definite false rather than absent.
  if (v.isString()) return v.toString() == QLatin1String("1") || v.toString().compare("true", Qt::CaseInsensitive) == 0;
  return std::nullopt;
}

}  // namespace

PlexItemType plexItemTypeFromValue(const std::optional<QString>& value) {
  if (!value) return PlexItemType::unknown;
  // `collection` has to stay the last value before `unknown`, as the loop ends there. Names
  // without a match fall through to `unknown`, and since the comparison is case-sensitive, "Movie"
  // is one of them.
  for (int i = 0; i <= static_cast<int>(PlexItemType::collection); ++i) {
    const auto type = static_cast<PlexItemType>(i);
    if (plexItemTypeName(type) == *value) return type;
  }
  return PlexItemType::unknown;
}

QString plexItemTypeName(PlexItemType type) {
  // Indexed by the enum's numeric value, so a new PlexItemType needs its name at the same position
  // here. plexItemTypeFromValue searches this table too.
  static const char* names[] = {"movie", "show",   "season", "episode",    "album",
                                "track", "artist", "photo",  "collection", "unknown"};
  return QLatin1String(names[static_cast<int>(type)]);
}

PlexMediaStream PlexMediaStream::fromJson(const QJsonObject& o) {
  PlexMediaStream s;
  s.id = intOf(o, {"id"});
  s.streamType = intOf(o, {"streamType"});
  s.codec = json::textOrAbsent(o, {"codec"});
  s.language = json::textOrAbsent(o, {"language"});
  s.selected = streamBool(o.value(QStringLiteral("selected")));
  return s;
}

PlexMediaPart PlexMediaPart::fromJson(const QJsonObject& o) {
  PlexMediaPart p;
  p.id = intOf(o, {"id"});
  p.key = json::textOrAbsent(o, {"key"});
  p.file = json::textOrAbsent(o, {"file"});
  p.size = intOf(o, {"size"});
  p.container = json::textOrAbsent(o, {"container"});
  p.durationMs = intOf(o, {"duration"});
  for (const QJsonObject& s : PlexJson::childList(o, QStringLiteral("Stream"))) p.streams.append(PlexMediaStream::fromJson(s));
  return p;
}

PlexMedia PlexMedia::fromJson(const QJsonObject& o) {
  PlexMedia m;
  m.id = intOf(o, {"id"});
  m.durationMs = intOf(o, {"duration"});
  m.bitrate = intOf(o, {"bitrate"});
  m.width = intOf(o, {"width"});
  m.height = intOf(o, {"height"});
  m.container = json::textOrAbsent(o, {"container"});
  m.audioCodec = json::textOrAbsent(o, {"audioCodec"});
  m.videoCodec = json::textOrAbsent(o, {"videoCodec"});
  for (const QJsonObject& p : PlexJson::childList(o, QStringLiteral("Part"))) m.parts.append(PlexMediaPart::fromJson(p));
  return m;
}

PlexItem PlexItem::fromJson(const QJsonObject& o, const PlexServer& server) {
  PlexItem item;
  item.ratingKey = json::asText(o, {"ratingKey", "rating_key"}, QString());
  item.key = json::asText(o, {"key"}, QString());
  item.title = json::asText(o, {"title"}, QString());
  item.type = plexItemTypeFromValue(json::textOrAbsent(o, {"type"}));
  // Stored by value, so the item does not depend on the caller's server staying alive.
  item.server = server;
  for (const QJsonObject& m : PlexJson::childList(o, QStringLiteral("Media"))) item.media.append(PlexMedia::fromJson(m));
  item.summary = json::textOrAbsent(o, {"summary"});
  item.index = intOf(o, {"index"});
  item.parentIndex = intOf(o, {"parentIndex"});
  item.durationMs = intOf(o, {"duration"});
  item.thumb = json::textOrAbsent(o, {"thumb"});
  item.parentTitle = json::textOrAbsent(o, {"parentTitle"});
  item.grandparentTitle = json::textOrAbsent(o, {"grandparentTitle"});
  item.parentRatingKey = json::asText(o, {"parentRatingKey"});
  item.grandparentRatingKey = json::asText(o, {"grandparentRatingKey"});
  item.guid = json::textOrAbsent(o, {"guid"});
  item.librarySectionId = json::asText(o, {"librarySectionID"});
  item.year = intOf(o, {"year"});
  item.originallyAvailableAt = itemTime(o.value(QStringLiteral("originallyAvailableAt")));
  item.addedAt = itemTime(o.value(QStringLiteral("addedAt")));
  item.viewOffsetMs = intOf(o, {"viewOffset"});
  item.viewCount = intOf(o, {"viewCount"});
  item.art = json::textOrAbsent(o, {"art"});
  item.searchScore = intOf(o, {"SearchScore", "searchScore", "score"});
  return item;
}

std::optional<PlexMediaPart> PlexItem::primaryPart() const {
  // A version without parts is passed over: with no parts in the first and two in the second, the
  // second version's first part is returned. Nullopt means that no version has a part.
  for (const PlexMedia& m : media) {
    if (!m.parts.isEmpty()) return m.parts.first();
  }
  return std::nullopt;
}

}  // namespace plex

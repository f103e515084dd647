/*
 * Maps content kinds to the names used by the program's parts, and any of those names back to a
 * kind. The writers differ only in their texts, while the one reader accepts them all, so a name
 * added to a writer must also be added there.
 */
#include "records/content_type.h"

namespace app::catalog {

std::optional<ContentType> contentTypeFromName(QStringView name) {
  // Normalised once so the comparisons below can be exact: " Movies " becomes "movies" and gives
  // `Vod`.
  const QString key = name.trimmed().toString().toLower();
  if (key == u"tv" || key == u"live" || key == u"chans" || key == u"channels" || key == u"channel") {
    return ContentType::Live;
  }
  if (key == u"vods" || key == u"vod" || key == u"movie" || key == u"movies") return ContentType::Vod;
  if (key == u"series") return ContentType::Series;
  return std::nullopt;
}

QString sectionName(ContentType type) {
  switch (type) {
    case ContentType::Live: return QStringLiteral("tv");
    case ContentType::Vod: return QStringLiteral("vods");
    // Leaves the switch for the return below it, which also gives every path a result. Without a
    // `default`, compilers can warn when a new kind is not handled.
    case ContentType::Series: break;
  }
  return QStringLiteral("series");
}

QString apiTypeName(ContentType type) {
  switch (type) {
    case ContentType::Live: return QStringLiteral("live");
    case ContentType::Vod: return QStringLiteral("vod");
    case ContentType::Series: break;
  }
  return QStringLiteral("series");
}

QString searchKindName(ContentType type) {
  switch (type) {
    case ContentType::Live: return QStringLiteral("channels");
    case ContentType::Vod: return QStringLiteral("vod");
    case ContentType::Series: break;
  }
  return QStringLiteral("series");
}

QString providerDataKey(ContentType type) {
  switch (type) {
    case ContentType::Live: return QStringLiteral("chans");
    case ContentType::Vod: return QStringLiteral("vods");
    case ContentType::Series: break;
  }
  return QStringLiteral("series");
}

QString streamTypeName(ContentType type) {
  switch (type) {
    case ContentType::Live: return QStringLiteral("live");
    case ContentType::Vod: return QStringLiteral("movie");
    case ContentType::Series: break;
  }
  return QStringLiteral("series");
}

}  // namespace app::catalog

#pragma once
// The three kinds of catalogue content and the names each part of the
// program gives them: the UI's section names ("tv", "vods", "series"), the
// management API's types ("live", "vod", "series"), the search's kinds
// ("channels", "vod", "series"), the provider data's keys ("chans", "vods",
// "series") and the stream types of the records ("live", "movie", "series").
// Reading accepts every one of these names, so a value that crossed from one
// part to another maps back to the same kind. Plain values; any thread.

#include <optional>

#include <QString>
#include <QStringView>

namespace app::catalog {

enum class ContentType { Live, Vod, Series };

// Any of the names above, in any letter case, surrounding blanks ignored;
// also "channels"/"channel", "movie"/"movies". None for anything else.
std::optional<ContentType> contentTypeFromName(QStringView name);

QString sectionName(ContentType type);      // "tv", "vods", "series"
QString apiTypeName(ContentType type);      // "live", "vod", "series"
QString searchKindName(ContentType type);   // "channels", "vod", "series"
QString providerDataKey(ContentType type);  // "chans", "vods", "series"
QString streamTypeName(ContentType type);   // "live", "movie", "series"

}  // namespace app::catalog

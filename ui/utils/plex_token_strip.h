#pragma once
// The Plex account token travels only in requests to Plex servers; what the
// program keeps (preferences, cache keys, logs) is the URL or header set
// without it. Pure; any thread.
#include <QMap>
#include <QString>

namespace app {

inline constexpr const char* kPlexTokenName = "X-Plex-Token";

// The URL without any "X-Plex-Token" query parameter (name compared without
// case); other parameters and their order are kept. Text that is no URL
// comes back unchanged.
QString withoutPlexToken(const QString& url);
// The headers without "X-Plex-Token" (name compared without case).
QMap<QString, QString> withoutPlexToken(const QMap<QString, QString>& headers);

}  // namespace app

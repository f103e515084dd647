#pragma once
// The Plex screens' diagnostics: the debug console only (Qt's debug output,
// category "orvel.plex"), never the app log. Any token value that reaches a
// line ("X-Plex-Token" as parameter or header, "authToken"/"token" members)
// is shown as "***". Any thread.
#include <QString>

namespace app {

void plexDebug(const QString& line);
QString maskPlexTokens(QString line);

}  // namespace app

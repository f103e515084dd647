#pragma once
// The client-profile headers that Plex servers pick their stream profiles
// by. The values are what those servers expect and must stay as written.
// Each call returns a new map owned by the caller.
#include <QMap>
#include <QString>

namespace plex {

QMap<QString, QString> plexNativeClientOverrides();
// The same map with "X-Plex-Client-Profile-Name" "tvOS".
QMap<QString, QString> plexLiveTvClientOverrides();

}  // namespace plex

#pragma once
// Which network connection of a Plex server the browse drawer opens: the one
// the setup screen saved for that server while the server still offers it,
// else the best by a fixed preference (local before remote, direct before
// relayed, secure before plain within each). Pure functions; any thread.
#include <optional>

#include <QString>

#include "browse/plex_ports.h"

namespace app::browse {

// "HTTPS" or "HTTP", "LAN" or "Remote", and "Relay" when relayed, joined by " • ".
QString shortDescription(const PlexConnection& connection);
std::optional<PlexConnection> autoPlexConnection(const PlexServer& server);
std::optional<PlexConnection> pickPlexConnection(const std::optional<QString>& savedUri, const PlexServer& server);

}  // namespace app::browse

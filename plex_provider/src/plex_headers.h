#pragma once
// The client's identity towards Plex, fixed for the life of a PlexService.
#include <QString>

namespace plex {

struct PlexHeadersBuilder {
  QString product = QStringLiteral("Orvel for Windows");
  QString appVersion = QStringLiteral("1.0.0");
  QString deviceName = QStringLiteral("Windows Device");
  QString clientIdentifier;
};

}  // namespace plex

/*
 * Supplies the fixed client-profile headers as maps, the Live TV one being derived from the native
 * one, so a change to the native values reaches both.
 */
#include "utils/plex_client_profile.h"

namespace plex {

QMap<QString, QString> plexNativeClientOverrides() {
  return {
      {"X-Plex-Features", "external-media,indirect-media,hub-style-list"},
      {"X-Plex-Provider-Version", "7.2"},
      {"X-Plex-Text-Format", "plain"},
      {"X-Plex-Device-Screen-Resolution", "1920x1080,3440x1440"},
      {"X-Plex-Product", "Plex for Windows"},
      {"X-Plex-Version", "1.52.1.3195-a0c4d5e9"},
      {"X-Plex-Platform", "windows"},
      {"X-Plex-Platform-Version", "10.0.22000"},
      {"X-Plex-Device", "PC"},
      {"X-Plex-Device-Name", "Orvel Windows"},
      {"X-Plex-Model", "standalone"},
      {"X-Plex-Client-Profile-Name", "Plex Desktop"},
      {"X-Plex-Provides", "client,player,pubsub-player"},
  };
}

QMap<QString, QString> plexLiveTvClientOverrides() {
  QMap<QString, QString> map = plexNativeClientOverrides();
  // `insert` replaces the value of the existing key, so the Live TV map keeps the same thirteen
  // keys and differs in this one value.
  map.insert(QStringLiteral("X-Plex-Client-Profile-Name"), QStringLiteral("tvOS"));
  return map;
}

}  // namespace plex

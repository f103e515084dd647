// Which connection of a Plex server the drawer opens.
#include "browse/plex_connection_choice.h"

#include <gtest/gtest.h>

namespace app::browse {
namespace {

// Derives the protocol from the address, so the two cannot disagree within a case. The test is for
// "https" because "http" is a prefix of both.
PlexConnection conn(const char* uri, bool local, bool relay) {
  const QString u = uri;
  return {u, u.startsWith("https") ? "https" : "http", local, relay};
}

TEST(PlexConnectionChoice, PreferenceTable) {
  const PlexConnection remoteSecure = conn("https://remote:1", false, false);
  const PlexConnection remotePlain = conn("http://remote:2", false, false);
  const PlexConnection localPlain = conn("http://lan:3", true, false);
  const PlexConnection localSecure = conn("https://lan:4", true, false);
  const PlexConnection relaySecure = conn("https://relay:5", false, true);
  const PlexConnection relayPlain = conn("http://relay:6", false, true);
  // Both flags are set, so this one fits the second rule as local and the last as relayed; the
  // earlier rule must win.
  const PlexConnection localRelay = conn("http://lanrelay:7", true, true);
  struct Case {
    const char* what;
    QList<PlexConnection> connections;
    std::optional<QString> saved;
    std::optional<QString> expected;
  };
  const std::vector<Case> cases = {
      {"local plain beats remote secure and relay", {remoteSecure, localPlain, relaySecure}, {}, localPlain.uri},
      {"local secure beats local plain", {localPlain, localSecure}, {}, localSecure.uri},
      {"remote plain beats relay secure", {remotePlain, relaySecure}, {}, remotePlain.uri},
      {"remote secure beats remote plain", {remotePlain, remoteSecure}, {}, remoteSecure.uri},
      {"only relays: the first secure one", {relayPlain, relaySecure}, {}, relaySecure.uri},
      {"a local relayed connection counts as local", {remoteSecure, localRelay}, {}, localRelay.uri},
      {"a saved connection still offered wins", {localSecure, remotePlain}, remotePlain.uri, remotePlain.uri},
      {"a saved connection no longer offered falls back", {remotePlain, localPlain}, QString("http://gone"),
       localPlain.uri},
      {"no connections", {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    PlexServer server{"Home", "srv", c.connections};
    const auto chosen = pickPlexConnection(c.saved, server);
    // Compares addresses only, which is enough because each connection above has its own.
    EXPECT_EQ(chosen ? std::optional<QString>(chosen->uri) : std::nullopt, c.expected) << c.what;
  }
  EXPECT_EQ(shortDescription(relaySecure), QString::fromUtf8("HTTPS \u2022 Remote \u2022 Relay"));
  // A direct connection has just two parts, with no separator left at the end.
  EXPECT_EQ(shortDescription(localPlain), QString::fromUtf8("HTTP \u2022 LAN"));
}

}  // namespace
}  // namespace app::browse

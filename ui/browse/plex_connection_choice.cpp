/*
 * Chooses one connection from those a server lists. A saved address is looked for first, and when
 * there is none or it is no longer listed, control passes to an ordered set of rules. The result
 * is empty only when the server lists no connections.
 */
#include "browse/plex_connection_choice.h"

#include <functional>

#include <QStringList>

#include "utils/logger.h"

namespace app::browse {

QString shortDescription(const PlexConnection& c) {
  QStringList parts{c.secure() ? "HTTPS" : "HTTP", c.local ? "LAN" : "Remote"};
  if (c.relay) parts << "Relay";
  return parts.join(QString::fromUtf8(" \u2022 "));
}

std::optional<PlexConnection> autoPlexConnection(const PlexServer& server) {
  logI(QString("Auto-selecting best connection from %1 options...").arg(server.connections.size()));
  using Rule = std::function<bool(const PlexConnection&)>;
  // The order is the preference: each rule is tried on the whole list before the next, so list
  // order only decides between connections that match the same rule. The second rule need not
  // exclude secure ones, since a local secure connection would already have matched the first.
  const Rule rules[] = {
      [](const PlexConnection& c) { return c.local && c.secure(); },
      [](const PlexConnection& c) { return c.local; },
      [](const PlexConnection& c) { return !c.local && !c.relay && c.secure(); },
      [](const PlexConnection& c) { return !c.local && !c.relay; },
      [](const PlexConnection& c) { return c.relay && c.secure(); },
      [](const PlexConnection& c) { return c.relay; },
  };
  for (const Rule& rule : rules) {
    for (const PlexConnection& c : server.connections) {
      if (rule(c)) {
        logI(QString("Auto-selected: %1 (%2)").arg(c.uri, shortDescription(c)));
        return c;
      }
    }
  }
  if (server.connections.isEmpty()) {
    logI("No connection could be selected!");
    return std::nullopt;
  }
  return server.connections.first();
}

std::optional<PlexConnection> pickPlexConnection(const std::optional<QString>& saved, const PlexServer& server) {
  if (saved) {
    logI("Looking for saved connection: " + *saved);
    for (const PlexConnection& c : server.connections) {
      // The whole address must match exactly, so the same host under another port or scheme counts
      // as not found.
      if (c.uri == *saved) {
        logI("Using saved connection: " + c.uri);
        return c;
      }
    }
    logI("Saved connection not found, using auto-selection");
  }
  return autoPlexConnection(server);
}

}  // namespace app::browse

/*
 * Converts server records to and from JSON and picks which of a server's addresses to use. A saved
 * address wins while the record still lists it; otherwise a fixed order of preference decides. No
 * address is tested here: the choice rests on the record's flags and URI scheme.
 */
#include "drawer/plex_port.h"

#include <QJsonArray>

namespace app {

// Missing or mistyped fields do not fail: they become empty strings, false flags or an empty
// connection list.
PlexServer PlexServer::fromJson(const QJsonObject& json) {
  PlexServer server;
  server.name = json.value("name").toString();
  server.clientIdentifier = json.value("clientIdentifier").toString();
  for (const QJsonValue& value : json.value("connections").toArray()) {
    const QJsonObject c = value.toObject();
    server.connections.push_back({c.value("uri").toString(), c.value("local").toBool(), c.value("relay").toBool()});
  }
  return server;
}

QJsonObject PlexServer::toJson() const {
  QJsonArray list;
  for (const PlexConnection& c : connections) list.append(QJsonObject{{"uri", c.uri}, {"local", c.local}, {"relay", c.relay}});
  return {{"name", name}, {"clientIdentifier", clientIdentifier}, {"connections", list}};
}

std::optional<PlexConnection> _plexConnectionByUri(const PlexServer& server, const QString& uri) {
  for (const PlexConnection& c : server.connections)
    if (c.uri == uri) return c;
  return std::nullopt;
}

std::optional<PlexConnection> _autoPlexConnection(const PlexServer& server) {
  using Test = bool (*)(const PlexConnection&);
  // The order of the tests outranks the order of the list, because the outer loop runs over the
  // tests. With a secure relay listed first and a plain local address second, the second test
  // returns the local one.
  static const Test classes[] = {
      [](const PlexConnection& c) { return c.local && c.isSecure(); },
      [](const PlexConnection& c) { return c.local; },
      [](const PlexConnection& c) { return !c.local && !c.relay && c.isSecure(); },
      [](const PlexConnection& c) { return !c.local && !c.relay; },
      [](const PlexConnection& c) { return c.relay && c.isSecure(); },
      [](const PlexConnection& c) { return c.relay; },
  };
  for (Test test : classes)
    for (const PlexConnection& c : server.connections)
      if (test(c)) return c;
  if (server.connections.isEmpty()) return std::nullopt;
  return server.connections.first();
}

std::optional<PlexConnection> _pickPlexConnection(PlexSession& session, const PlexServer& server) {
  const QString saved = session.getSavedConnectionUri(server.clientIdentifier);
  if (!saved.isEmpty()) {
    if (auto found = _plexConnectionByUri(server, saved)) return found;
  }
  return _autoPlexConnection(server);
}

}  // namespace app

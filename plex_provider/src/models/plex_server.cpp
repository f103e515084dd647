/*
 * Reads Plex servers and their connections from JSON, writes them back, and picks the connection
 * to use. PlexServer::fromJson builds the connection list, preferredConnection() ranks a copy of
 * it and bestUri() returns the winner's URI. The JSON written leaves out the access token, so a
 * server that is written and read again comes back without one.
 */
#include "models/plex_server.h"

#include <algorithm>

#include <QJsonArray>

#include "utils/plex_json.h"

namespace plex {

PlexConnection PlexConnection::fromJson(const QJsonObject& json) {
  PlexConnection c;
  c.protocol = json::asText(json, {"protocol"}, QStringLiteral("http"));
  c.address = json::asText(json, {"address"}, QString());
  c.port = json::asText(json, {"port"}, QString());
  const std::optional<QString> uri = json::textOrAbsent(json, {"uri"});
  if (uri) {
    // A given URI has to parse strictly and name a scheme. Otherwise the exception leaves
    // PlexServer::fromJson as well, and no server with a partial connection list is returned.
    c.uri = QUrl(*uri, QUrl::StrictMode);
    if (!c.uri.isValid() || c.uri.scheme().isEmpty()) throw PlexFormatError(QStringLiteral("Invalid connection URI"));
  } else {
    // Only a "protocol" that is a JSON string serves as the scheme of the assembled URI; anything
    // else gives way to "http".
    const QString scheme = json.value(QStringLiteral("protocol")).isString() ? c.protocol : QStringLiteral("http");
    c.uri = QUrl(scheme + QStringLiteral("://") + c.address + QStringLiteral(":") + c.port);
  }
  c.local = json::serverBool(json.value(QStringLiteral("local")));
  c.relay = json::serverBool(json.value(QStringLiteral("relay")));
  return c;
}

QJsonObject PlexConnection::toJson() const {
  return QJsonObject{{"protocol", protocol}, {"address", address}, {"port", port},
                     {"uri", uriText()},     {"local", local},     {"relay", relay}};
}

bool PlexConnection::isSecure() const {
  // Both are checked because they are read separately: a connection with an https "uri" but no
  // "protocol" has the protocol "http" and still counts as secure.
  return protocol == QLatin1String("https") || uri.scheme() == QLatin1String("https");
}

PlexServer PlexServer::fromJson(const QJsonObject& json) {
  PlexServer s;
  s.name = json::asText(json, {"name", "device"}, QStringLiteral("Plex Server"));
  s.clientIdentifier = json::asText(json, {"clientIdentifier", "machineIdentifier"}, QString());
  s.provides = json::asText(json, {"provides"}, QString());
  for (const QJsonObject& c : PlexJson::childList(json, QStringLiteral("connections"))) {
    s.connections.append(PlexConnection::fromJson(c));
  }
  s.owned = json::serverBool(json.value(QStringLiteral("owned")));
  s.accessToken = json::textOrAbsent(json, {"accessToken"});
  s.version = json::textOrAbsent(json, {"version", "productVersion"});
  s.model = json::textOrAbsent(json, {"model"});
  s.lastSeenAt = json::serverTime(json.value(QStringLiteral("lastSeenAt")));
  return s;
}

QJsonObject PlexServer::toJson() const {
  QJsonArray list;
  for (const PlexConnection& c : connections) list.append(c.toJson());
  QJsonObject json{{"name", name}, {"clientIdentifier", clientIdentifier}, {"provides", provides},
                   {"connections", list}, {"owned", owned}};
  if (version) json.insert(QStringLiteral("version"), *version);
  if (model) json.insert(QStringLiteral("model"), *model);
  if (lastSeenAt) json.insert(QStringLiteral("lastSeenAt"), lastSeenAt->toUTC().toString(Qt::ISODateWithMs));
  return json;
}

PlexServer PlexServer::copyWith(QList<PlexConnection> list) const {
  PlexServer copy = *this;
  // The other fields, access token included, carry over, and this server stays as it is.
  copy.connections = std::move(list);
  return copy;
}

std::optional<PlexConnection> PlexServer::preferredConnection() const {
  if (connections.isEmpty()) return std::nullopt;
  QList<PlexConnection> sorted = connections;
  // Secure outranks direct, and direct outranks local: from http local, https relay and https
  // direct remote, the last one wins and the relay comes second. The sort is stable, so equal
  // connections keep their list order; the final false is needed because a comparator must not put
  // equals before each other.
  std::stable_sort(sorted.begin(), sorted.end(), [](const PlexConnection& a, const PlexConnection& b) {
    if (a.isSecure() != b.isSecure()) return a.isSecure();
    if (a.relay != b.relay) return !a.relay;
    if (a.local != b.local) return a.local;
    return false;
  });
  return sorted.first();
}

std::optional<QUrl> PlexServer::bestUri() const {
  const auto connection = preferredConnection();
  if (!connection) return std::nullopt;
  return connection->uri;
}

}  // namespace plex

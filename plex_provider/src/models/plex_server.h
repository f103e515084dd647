#pragma once
// A media server of the account and the ways to reach it, as the core's
// resource list describes them. Immutable values, owned by whoever holds
// them; any thread.
//
// `PlexServer::toJson` never writes the server's access token: the records
// stored in the preferences (the registry's server JSON, the last playback
// context) carry no token. `fromJson` still accepts "accessToken" in values
// stored by earlier versions.
#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

namespace plex {

struct PlexConnection {
  QString protocol = QStringLiteral("http");
  QString address;
  QString port;
  QUrl uri;
  bool local = false;
  bool relay = false;

  // Throws PlexFormatError for a "uri" that is not text or not a URI.
  static PlexConnection fromJson(const QJsonObject& json);
  // Exactly "protocol", "address", "port", "uri", "local", "relay".
  QJsonObject toJson() const;
  QString uriText() const { return uri.toString(); }
  bool isSecure() const;
  bool operator==(const PlexConnection&) const = default;
};

struct PlexServer {
  QString name = QStringLiteral("Plex Server");
  QString clientIdentifier;
  QString provides;
  QList<PlexConnection> connections;
  bool owned = false;
  std::optional<QString> accessToken;
  std::optional<QString> version;
  std::optional<QString> model;
  std::optional<QDateTime> lastSeenAt;

  static PlexServer fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  PlexServer copyWith(QList<PlexConnection> connections) const;
  // Secure first, then not a relay, then local; ties keep list order.
  std::optional<PlexConnection> preferredConnection() const;
  std::optional<QUrl> bestUri() const;
};

}  // namespace plex

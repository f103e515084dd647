#pragma once
// What the right drawer asks of the Plex side: the registry of linked
// servers and a signed-in service session with its repository calls, with
// the records those calls carry. The Plex package plugs its registry and
// service in behind this port; until then the drawer shows no Plex servers.
//
// Every future answers on the GUI loop; the blocking network work runs off
// the GUI thread inside the implementation. A session is made by
// `bootstrap` and must be disposed by whoever got it. GUI thread only.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QJsonObject>
#include <QList>
#include <QString>

#include "future/future.h"
#include "notify/change_notifier.h"

namespace app {

struct PlexConnection {
  QString uri;
  bool local = false;
  bool relay = false;
  bool isSecure() const { return uri.startsWith(QStringLiteral("https"), Qt::CaseInsensitive); }
  bool operator==(const PlexConnection&) const = default;
};

struct PlexServer {
  QString name;
  QString clientIdentifier;
  QList<PlexConnection> connections;

  // {"name", "clientIdentifier", "connections": [{"uri", "local", "relay"}]}
  static PlexServer fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  PlexServer copyWith(QList<PlexConnection> only) const {
    PlexServer copy = *this;
    copy.connections = std::move(only);
    return copy;
  }
};

struct PlexHomeUser {
  QString id;
  QString title;
  QString authToken;
  bool restricted = false;
};

struct PlexLibrarySection {
  QString key;
  QString title;
  QString type;
};

struct DrawerPlexEntry {
  QString serverId;
  QString displayName;
  // Section key -> "title|type"; Live TV under "livetv" or "__plex_live_tv__".
  std::vector<std::pair<QString, QString>> enabledSections;
  std::optional<QJsonObject> serverJson;
};

// One signed-in Plex service (`PlexService` with its `PlexRepository`).
class PlexSession {
 public:
  virtual ~PlexSession() = default;
  virtual toolkit::Future<QList<PlexHomeUser>> listHomeUsers() = 0;
  virtual QString readToken() = 0;
  virtual QString getSelectedHomeUserName() = 0;
  virtual toolkit::Future<toolkit::Done> applyHomeUser(const PlexHomeUser& user) = 0;
  virtual QString getSavedConnectionUri(const QString& clientIdentifier) = 0;
  // Tests every connection at once; none when none answers.
  virtual toolkit::Future<std::optional<PlexConnection>> findFastestConnection(
      const QList<PlexConnection>& connections) = 0;
  virtual toolkit::Future<QList<PlexServer>> fetchServers() = 0;
  virtual toolkit::Future<QList<PlexLibrarySection>> fetchSections(const PlexServer& server) = 0;
  virtual void dispose() = 0;
};

class PlexPort {
 public:
  virtual ~PlexPort() = default;
  // Entries by display name, ignoring case.
  virtual std::vector<DrawerPlexEntry> entries() = 0;
  virtual toolkit::Future<toolkit::Done> ensureInitialized() = 0;
  // Notifies when the linked servers changed.
  toolkit::ChangeNotifier& registry() { return registry_; }
  virtual toolkit::Future<toolkit::Done> updateEnabledSections(
      const QString& serverId, const std::vector<std::pair<QString, QString>>& sections,
      const std::optional<QJsonObject>& serverJson) = 0;
  virtual toolkit::Future<toolkit::Done> removeServer(const QString& serverId) = 0;
  virtual toolkit::Future<std::shared_ptr<PlexSession>> bootstrap() = 0;

 private:
  toolkit::ChangeNotifier registry_;
};

// The saved connection when the server still has it, else the automatic order.
std::optional<PlexConnection> _plexConnectionByUri(const PlexServer& server, const QString& uri);
// Local secure, local, remote secure, remote, relay secure, relay, the first.
std::optional<PlexConnection> _autoPlexConnection(const PlexServer& server);
std::optional<PlexConnection> _pickPlexConnection(PlexSession& session, const PlexServer& server);

}  // namespace app

/*
 * Stands in for the drawer's Plex port with answers that a test sets in public fields. FakePlex
 * hands out one shared FakePlexSession from bootstrap(), so fields changed on session later still
 * steer the object the drawer holds. fetchServers() and fetchSections() can return a future that
 * stays open until the test completes its promise; the other futures come back ready. Section
 * updates and removals are recorded first and then announced through registry().
 */
#pragma once
// A scripted Plex side for the drawer's tests: linked servers, a session
// whose answers the test completes (or leaves pending, to run into a time-out),
// and a record of every call.
#include <QStringList>

#include "drawer/plex_port.h"
#include "utils/preferences.h"

namespace app::testing {

class FakePlexSession : public PlexSession {
 public:
  QList<PlexHomeUser> users;
  QString token;
  QString storedUser;
  std::shared_ptr<Preferences> prefs;  // where saved connection URIs live
  QList<PlexServer> servers;
  std::optional<PlexConnection> fastest;
  // Sections answers per connection URI; a URI without one never answers.
  QHash<QString, QList<PlexLibrarySection>> sectionsByUri;
  QStringList calls;
  std::vector<toolkit::Promise<QList<PlexLibrarySection>>> pending;
  bool disposed = false;

  toolkit::Future<QList<PlexHomeUser>> listHomeUsers() override { return toolkit::Future<QList<PlexHomeUser>>::ready(users); }
  QString readToken() override { return token; }
  QString getSelectedHomeUserName() override { return storedUser; }
  toolkit::Future<toolkit::Done> applyHomeUser(const PlexHomeUser& user) override {
    calls << "applyHomeUser:" + user.title;
    return toolkit::Future<toolkit::Done>::ready({});
  }
  QString getSavedConnectionUri(const QString& id) override {
    return prefs ? prefs->getString("plex.connection." + id).value_or(QString()) : QString();
  }
  toolkit::Future<std::optional<PlexConnection>> findFastestConnection(const QList<PlexConnection>& c) override {
    calls << QStringLiteral("findFastest:%1").arg(c.size());
    return toolkit::Future<std::optional<PlexConnection>>::ready(fastest);
  }
  bool serversPending = false;  // the account service never answers
  toolkit::Promise<QList<PlexServer>> pendingServers;
  toolkit::Future<QList<PlexServer>> fetchServers() override {
    // Requests made while serversPending is set share one promise, so completing pendingServers
    // once answers them all.
    calls << "fetchServers";
    if (serversPending) return pendingServers.future();
    return toolkit::Future<QList<PlexServer>>::ready(servers);
  }
  toolkit::Future<QList<PlexLibrarySection>> fetchSections(const PlexServer& server) override {
    // The first connection alone decides the answer, so the order of a server's connections
    // matters; a server without any is looked up under the empty URI.
    const QString uri = server.connections.isEmpty() ? QString() : server.connections.first().uri;
    calls << "fetchSections:" + uri;
    // contains() keeps a scripted empty list apart from no script at all: the first is answered at
    // once, the second adds a promise to pending, in call order.
    if (sectionsByUri.contains(uri)) return toolkit::Future<QList<PlexLibrarySection>>::ready(sectionsByUri.value(uri));
    pending.emplace_back();
    return pending.back().future();
  }
  void dispose() override {
    calls << "dispose";
    disposed = true;
  }
};

class FakePlex : public PlexPort {
 public:
  std::vector<DrawerPlexEntry> linked;
  std::shared_ptr<FakePlexSession> session = std::make_shared<FakePlexSession>();
  std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>> updates;
  std::vector<std::optional<QJsonObject>> updateServers;
  QStringList removed;

  std::vector<DrawerPlexEntry> entries() override { return linked; }
  toolkit::Future<toolkit::Done> ensureInitialized() override { return toolkit::Future<toolkit::Done>::ready({}); }
  toolkit::Future<toolkit::Done> updateEnabledSections(const QString& id,
                                                       const std::vector<std::pair<QString, QString>>& sections,
                                                       const std::optional<QJsonObject>& server) override {
    // Each call adds one entry to both lists, so updates[i] and updateServers[i] belong together.
    // linked stays as it was; a test that expects entries() to change has to edit it.
    updates.emplace_back(id, sections);
    updateServers.push_back(server);
    registry().notifyListeners();
    return toolkit::Future<toolkit::Done>::ready({});
  }
  toolkit::Future<toolkit::Done> removeServer(const QString& id) override {
    removed << id;
    // Erased before the listeners are told, so one that calls entries() again no longer finds the
    // server.
    std::erase_if(linked, [&](const DrawerPlexEntry& e) { return e.serverId == id; });
    registry().notifyListeners();
    return toolkit::Future<toolkit::Done>::ready({});
  }
  toolkit::Future<std::shared_ptr<PlexSession>> bootstrap() override {
    return toolkit::Future<std::shared_ptr<PlexSession>>::ready(session);
  }
};

}  // namespace app::testing

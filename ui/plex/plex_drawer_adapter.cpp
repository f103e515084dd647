/*
 * Translates between the drawer's plain records and the like-named ones of the plex namespace. The
 * adapter looks the registry up in the environment on each call and answers empty or ready when
 * there is none. Its bootstrap starts a service, reads the token and wraps both in a session,
 * which forwards the drawer's requests and converts the answers. The session also remembers the
 * servers it last fetched, because a later request for sections needs more of the record than the
 * drawer holds.
 */
#include "plex/plex_drawer_adapter.h"

#include "plex/plex_poc_page.h"
#include "plex/plex_provider_registry.h"
#include "plex/plex_service.h"
#include "window_context/window_context.h"

namespace app {

namespace {

// Each connection is flattened to its address text and two flags, in the server's order;
// plexConnectionOf goes the other way.
PlexServer drawerServerOf(const plex::PlexServer& s) {
  PlexServer out{s.name, s.clientIdentifier, {}};
  for (const plex::PlexConnection& c : s.connections) out.connections.append({c.uriText(), c.local, c.relay});
  return out;
}

plex::PlexConnection plexConnectionOf(const PlexConnection& c) {
  plex::PlexConnection out;
  out.uri = QUrl(c.uri);
  out.protocol = out.uri.scheme().isEmpty() ? QStringLiteral("http") : out.uri.scheme();
  out.address = out.uri.host();
  out.port = QString::number(out.uri.port(out.protocol == QLatin1String("https") ? 443 : 80));
  out.local = c.local;
  out.relay = c.relay;
  return out;
}

// Holds a share of the service and its own copy of the token, so readToken can answer without
// waiting.
class PlexDrawerSession final : public PlexSession {
 public:
  PlexDrawerSession(std::shared_ptr<PlexService> service, QString token)
      : service_(std::move(service)), token_(std::move(token)) {}
  toolkit::Future<QList<PlexHomeUser>> listHomeUsers() override {
    return service_->listHomeUsers().map([](const QList<plex::PlexHomeUser>& users) {
      QList<PlexHomeUser> out;
      for (const auto& u : users) out.append({u.id, u.title, u.authToken, u.isRestricted()});
      return out;
    });
  }
  QString readToken() override { return token_; }
  QString getSelectedHomeUserName() override { return service_->getSelectedHomeUserName().value_or(QString()); }
  toolkit::Future<toolkit::Done> applyHomeUser(const PlexHomeUser& user) override {
    plex::PlexHomeUser u;
    u.id = user.id;
    u.title = user.title;
    u.authToken = user.authToken;
    u.restricted = user.restricted;
    // The session's token changes before the service answers, so readToken gives the new user's
    // token at once and not only when the returned future completes.
    token_ = user.authToken;
    return service_->applyHomeUser(u);
  }
  QString getSavedConnectionUri(const QString& id) override { return service_->getSavedConnectionUri(id).value_or(QString()); }
  toolkit::Future<std::optional<PlexConnection>> findFastestConnection(const QList<PlexConnection>& connections) override {
    QList<plex::PlexConnection> list;
    for (const auto& c : connections) list.append(plexConnectionOf(c));
    return service_->findFastestConnection(list).map([](const std::optional<plex::PlexConnection>& c) {
      return c ? std::optional<PlexConnection>(PlexConnection{c->uriText(), c->local, c->relay}) : std::nullopt;
    });
  }
  toolkit::Future<QList<PlexServer>> fetchServers() override {
    auto* self = this;
    std::shared_ptr<PlexService> keep = service_;
    return service_->repository().fetchServers().map([self, keep](const QList<plex::PlexServer>& servers) {
      // The full records are kept for fetchSections, since the drawer's servers carry no more than
      // name, identifier and connections.
      self->servers_ = servers;
      QList<PlexServer> out;
      for (const auto& s : servers) out.append(drawerServerOf(s));
      return out;
    });
  }
  toolkit::Future<QList<PlexLibrarySection>> fetchSections(const PlexServer& server) override {
    // Starts from a record with just name and identifier, which is what gets sent if no fetched
    // server matches. A match by identifier replaces it whole.
    plex::PlexServer record;
    record.name = server.name;
    record.clientIdentifier = server.clientIdentifier;
    for (const auto& s : servers_)
      if (s.clientIdentifier == server.clientIdentifier) record = s;
    QList<plex::PlexConnection> connections;
    for (const auto& c : server.connections) connections.append(plexConnectionOf(c));
    // The connections are the caller's even when a fetched record was found, so a list the drawer
    // has narrowed or reordered is the one used.
    record.connections = connections;
    return service_->repository().fetchSections(record).map([](const QList<plex::PlexLibrarySection>& sections) {
      QList<PlexLibrarySection> out;
      for (const auto& s : sections) out.append({s.key, s.title, s.type});
      return out;
    });
  }
  void dispose() override { service_->dispose(); }

 private:
  std::shared_ptr<PlexService> service_;
  QString token_;
  QList<plex::PlexServer> servers_;
};

}  // namespace

PlexDrawerAdapter::PlexDrawerAdapter(toolkit::WindowContext& context) : context_(context) {
  if (PlexProviderRegistry* registry = plexEnvironmentOf(context_).registry) {
    // The call through this reaches the inherited notifier of the port; the local pointer of the
    // same name is the Plex registry being listened to.
    registry->addListener([this] { this->registry().notifyListeners(); }, &listenerOwner_);
  }
}

// A copy taken at the time of the call: later registry changes do not alter it, so the drawer must
// ask again when it is notified.
std::vector<DrawerPlexEntry> PlexDrawerAdapter::entries() {
  std::vector<DrawerPlexEntry> out;
  PlexProviderRegistry* registry = plexEnvironmentOf(context_).registry;
  if (!registry) return out;
  for (const PlexProviderEntry& e : registry->entries()) {
    DrawerPlexEntry entry{e.serverId, e.displayName, {}, e.serverJson};
    for (const auto& [key, value] : e.enabledSections.entries()) entry.enabledSections.emplace_back(key, value);
    out.push_back(std::move(entry));
  }
  return out;
}

// With no registry there is nothing to set up, and callers still get a completed future to chain
// on.
toolkit::Future<toolkit::Done> PlexDrawerAdapter::ensureInitialized() {
  PlexProviderRegistry* registry = plexEnvironmentOf(context_).registry;
  return registry ? registry->ensureInitialized() : toolkit::Future<toolkit::Done>::ready({});
}

toolkit::Future<toolkit::Done> PlexDrawerAdapter::updateEnabledSections(
    const QString& serverId, const std::vector<std::pair<QString, QString>>& sections,
    const std::optional<QJsonObject>& serverJson) {
  PlexProviderRegistry* registry = plexEnvironmentOf(context_).registry;
  if (!registry) return toolkit::Future<toolkit::Done>::ready({});
  OrderedTextMap map;
  for (const auto& [key, value] : sections) map.set(key, value);
  return registry->updateEnabledSections(serverId, map, serverJson);
}

toolkit::Future<toolkit::Done> PlexDrawerAdapter::removeServer(const QString& serverId) {
  PlexProviderRegistry* registry = plexEnvironmentOf(context_).registry;
  return registry ? registry->removeServer(serverId) : toolkit::Future<toolkit::Done>::ready({});
}

toolkit::Future<std::shared_ptr<PlexSession>> PlexDrawerAdapter::bootstrap() {
  // A clock given by the environment wins over the window's. Each call bootstraps a service of its
  // own, and the inner callback holds it so that it lives until the token has been read. A missing
  // token reaches the session as an empty text.
  const PlexEnvironment env = plexEnvironmentOf(context_);
  return plex::chain(PlexService::bootstrap(env, env.clock ? *env.clock : context_.clock(), PlexServiceOptions::standard()),
                     [](const std::shared_ptr<PlexService>& service) {
                       return service->readToken().map([service](const std::optional<QString>& token) {
                         return std::shared_ptr<PlexSession>(
                             std::make_shared<PlexDrawerSession>(service, token.value_or(QString())));
                       });
                     });
}

}  // namespace app

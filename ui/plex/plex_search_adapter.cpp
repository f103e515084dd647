/*
 * Connects the search drawer to the Plex package by translating records both ways and running each
 * request on one shared session. The session is started by the first call that needs it and then
 * reused until dispose() lets it go. Network calls chain on the session, convert the drawer's
 * server into the package's record, and turn the answer back into the drawer's types. Listing the
 * linked servers uses only the registry and starts no session.
 */
#include "plex/plex_search_adapter.h"

#include "plex/plex_poc_page.h"
#include "plex/plex_provider_registry.h"
#include "plex/plex_service.h"
#include "window_context/window_context.h"

namespace app {

namespace {

// Copies what the drawer needs to show a server and to reach it later. plexServerOfSearch makes
// the way back, so a connection field added here needs its counterpart there.
SearchPlexServer searchServerOf(const plex::PlexServer& s) {
  SearchPlexServer out;
  out.name = s.name;
  out.clientIdentifier = s.clientIdentifier;
  for (const plex::PlexConnection& c : s.connections) {
    SearchPlexConnection sc;
    sc.protocol = c.protocol;
    sc.address = c.address;
    // The port is text in the package and a number in the drawer: "32400" becomes 32400 here and
    // text again on the way back. Text that is not a number gives 0.
    sc.port = c.port.toInt();
    sc.uri = c.uriText();
    sc.local = c.local;
    sc.relay = c.relay;
    out.connections.append(sc);
  }
  return out;
}

}  // namespace

// Rebuilds only the name, the id and the connections; other members of the package's record keep
// their defaults, since the drawer's record does not carry them.
plex::PlexServer plexServerOfSearch(const SearchPlexServer& s) {
  plex::PlexServer out;
  out.name = s.name;
  out.clientIdentifier = s.clientIdentifier;
  for (const SearchPlexConnection& c : s.connections) {
    plex::PlexConnection pc;
    pc.protocol = c.protocol;
    pc.address = c.address;
    pc.port = QString::number(c.port);
    pc.uri = QUrl(c.uri);
    pc.local = c.local;
    pc.relay = c.relay;
    out.connections.append(pc);
  }
  return out;
}

namespace {

// Converts one page of results. The counts are narrowed to int, as the drawer's page stores them.
SearchPlexPage pageOf(const plex::PlexItemsPage& page, const SearchPlexServer& server) {
  SearchPlexPage out;
  out.totalSize = static_cast<int>(page.totalSize);
  out.size = static_cast<int>(page.size);
  for (const plex::PlexItem& i : page.items) {
    SearchPlexItem s;
    s.ratingKey = i.ratingKey;
    s.key = i.key;
    s.title = i.title;
    s.type = plex::plexItemTypeName(i.type);
    // Each item carries the server that was searched, so a result can be opened without asking
    // again where it came from.
    s.server = server;
    s.summary = i.summary;
    s.parentTitle = i.parentTitle;
    s.grandparentTitle = i.grandparentTitle;
    s.librarySectionId = i.librarySectionId;
    // An item without a year leaves the target field as it was constructed.
    if (i.year) s.year = static_cast<int>(*i.year);
    s.duration = i.durationMs;
    s.thumb = i.thumb;
    s.art = i.art;
    s.addedAt = i.addedAt;
    s.originallyAvailableAt = i.originallyAvailableAt;
    s.viewOffset = i.viewOffsetMs;
    s.searchScore = i.searchScore;
    out.items.append(s);
  }
  return out;
}

}  // namespace

PlexSearchAdapter::PlexSearchAdapter(toolkit::WindowContext& context) : context_(context) {}
// Repeating dispose() is harmless: after the first call service_ is null and nothing is left to
// release.
PlexSearchAdapter::~PlexSearchAdapter() { dispose(); }

// Returns the running session at once, or starts one. The environment's own clock is preferred,
// with the window's clock as the fallback.
toolkit::Future<std::shared_ptr<PlexService>> PlexSearchAdapter::session() {
  if (service_) return toolkit::Future<std::shared_ptr<PlexService>>::ready(service_);
  const PlexEnvironment env = plexEnvironmentOf(context_);
  return PlexService::bootstrap(env, env.clock ? *env.clock : context_.clock(), PlexServiceOptions::standard())
      .map([this](const std::shared_ptr<PlexService>& service) {
        // Two calls made before the first bootstrap finishes each start their own. The first to
        // finish is kept, and both callers receive that one.
        if (!service_) service_ = service;
        return service_;
      });
}

// Without a registry in the environment the answer is an empty list, not an error.
toolkit::Future<QList<SearchPlexEntry>> PlexSearchAdapter::entries() {
  PlexProviderRegistry* registry = plexEnvironmentOf(context_).registry;
  if (!registry) return toolkit::Future<QList<SearchPlexEntry>>::ready({});
  // The load has to come first, because the registry's entries() does not load by itself. Of the
  // enabled sections only the keys are passed on, in their stored order.
  return registry->ensureInitialized().map([registry](const plex::Done&) {
    QList<SearchPlexEntry> out;
    for (const PlexProviderEntry& e : registry->entries()) out.append({e.serverId, e.displayName, e.enabledSections.keys()});
    return out;
  });
}

toolkit::Future<QList<SearchPlexServer>> PlexSearchAdapter::fetchServers() {
  return plex::chain(session(), [](const std::shared_ptr<PlexService>& service) {
    // The continuation captures the service only to keep it alive until the answer arrives, even
    // if the drawer closes in the meantime. The two searches do the same.
    return service->repository().fetchServers().map([service](const QList<plex::PlexServer>& servers) {
      QList<SearchPlexServer> out;
      for (const auto& s : servers) out.append(searchServerOf(s));
      return out;
    });
  });
}

// Answers immediately and does not start a session, so before the first session is ready the
// result is nullopt.
std::optional<QString> PlexSearchAdapter::savedConnectionUri(const QString& serverId) {
  return service_ ? service_->getSavedConnectionUri(serverId) : std::nullopt;
}

toolkit::Future<std::optional<QString>> PlexSearchAdapter::token() {
  return plex::chain(session(), [](const std::shared_ptr<PlexService>& service) { return service->readToken(); });
}

toolkit::Future<SearchPlexPage> PlexSearchAdapter::searchHubs(const SearchPlexServer& server, const QString& query,
                                                              int limit) {
  return plex::chain(session(), [server, query, limit](const std::shared_ptr<PlexService>& service) {
    // Goes through the repository's directory, whereas search() below asks the repository itself;
    // both give a page that pageOf converts in the same way.
    return service->repository().directory().searchHubs(plexServerOfSearch(server), query, limit).map(
        [service, server](const plex::PlexItemsPage& page) { return pageOf(page, server); });
  });
}

toolkit::Future<SearchPlexPage> PlexSearchAdapter::search(const SearchPlexServer& server, const QString& query,
                                                          int limit) {
  return plex::chain(session(), [server, query, limit](const std::shared_ptr<PlexService>& service) {
    return service->repository().search(plexServerOfSearch(server), query, limit).map(
        [service, server](const plex::PlexItemsPage& page) { return pageOf(page, server); });
  });
}

void PlexSearchAdapter::dispose() {
  // A playback started from the search keeps its own share of the service.
  if (service_ && service_.use_count() == 1) service_->dispose();
  service_.reset();
}

}  // namespace app

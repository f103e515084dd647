/*
 * Joins Plex to one window by filling the function slots that the browse drawer, the search, the
 * playback sheet and the player's hooks call. The slots hold the window's address and look up its
 * services when they run, so they see the environment and playback state of that moment. Two
 * adapters translate between Plex's records and the drawer's smaller ones: a bootstrap yields a
 * wrapped service, the drawer fetches servers through it, and the page slots turn its choice back
 * into the full record. Playback hooks share the window's tracker and live TV controller, and both
 * are matched to the player by URL.
 */
#include "plex/plex_integration.h"
#include "plex/plex_tracker_resume.h"

#include <memory>

#include "bottom_sheet/sheet_playback_ports.h"
#include "browse/browse_environment.h"
#include "plex/plex_grid_page.h"
#include "plex/plex_live_tv_page.h"
#include "plex/plex_live_tv_playback.h"
#include "plex/plex_next_episode_offer.h"
#include "plex/plex_playback_resume.h"
#include "plex/plex_playback_tracker.h"
#include "plex/plex_poc_page.h"
#include "plex/plex_provider_registry.h"
#include "drawer/drawer_environment.h"
#include "plex/plex_drawer_adapter.h"
#include "plex/plex_search_adapter.h"
#include "search/search_services.h"
#include "search/x_channel_search.h"
#include "plex/plex_item_opener.h"
#include "plex/plex_service.h"
#include "ports/shell_screens.h"
#include "services/playback_hooks.h"
#include "utils/plex_token_strip.h"
#include "window_context/window_context.h"

namespace app {

namespace {

// The browse drawer's view of the process's registry.
class PlexBrowseRegistry final : public browse::PlexRegistryPort {
 public:
  explicit PlexBrowseRegistry(PlexProviderRegistry& registry) : registry_(registry) {
    registry_.addListener([this] { notifyListeners(); }, this);
  }
  toolkit::Future<toolkit::Done> ensureInitialized() override { return registry_.ensureInitialized(); }
  std::vector<browse::PlexRegistryEntry> entries() const override {
    // Built anew on each call, with the sections' map flattened to pairs, so a caller's copy does
    // not follow later registry changes.
    std::vector<browse::PlexRegistryEntry> out;
    for (const PlexProviderEntry& e : registry_.entries()) {
      browse::PlexRegistryEntry entry{e.serverId, e.displayName, {}};
      for (const auto& [key, value] : e.enabledSections.entries()) entry.enabledSections.emplace_back(key, value);
      out.push_back(std::move(entry));
    }
    return out;
  }

 private:
  PlexProviderRegistry& registry_;
};

// The connection's text comes from uriText(), which serverFor() compares again later; the two must
// keep using the same form, or the chosen connection is no longer found.
browse::PlexServer browseServerOf(const plex::PlexServer& s) {
  browse::PlexServer out{s.name, s.clientIdentifier, {}};
  for (const plex::PlexConnection& c : s.connections) out.connections.append({c.uriText(), c.protocol, c.local, c.relay});
  return out;
}

// One opening's service, keeping the records behind what the drawer sees.
class PlexBrowseService final : public browse::PlexServicePort {
 public:
  explicit PlexBrowseService(std::shared_ptr<PlexService> service) : service_(std::move(service)) {}
  toolkit::Future<QList<browse::PlexServer>> fetchServers() override {
    auto self = this;
    std::shared_ptr<PlexService> keep = service_;
    return service_->repository().fetchServers().map([self, keep](const QList<plex::PlexServer>& servers) {
      // The drawer's copy carries only names, identifiers and connections, so the full records
      // stay here for serverFor(). Each successful fetch replaces them; before the first one, no
      // server can be resolved and the page slots return null.
      self->servers_ = servers;
      QList<browse::PlexServer> out;
      for (const auto& s : servers) out.append(browseServerOf(s));
      return out;
    });
  }
  std::optional<QString> getSavedConnectionUri(const QString& serverId) const override {
    return service_->getSavedConnectionUri(serverId);
  }
  // The server the drawer chose, reduced to the connection it chose.
  std::optional<plex::PlexServer> serverFor(const browse::PlexServer& chosen) const {
    // Matches by identifier, then by the first connection in the drawer's choice. With connections
    // A, B and C on record and B chosen, the result is a copy holding B alone. If the choice names
    // no connection, or one not on record, the server comes back with its whole list; an unknown
    // identifier gives nullopt.
    for (const plex::PlexServer& s : servers_) {
      if (s.clientIdentifier != chosen.clientIdentifier) continue;
      const QString uri = chosen.connections.isEmpty() ? QString() : chosen.connections.first().uri;
      for (const plex::PlexConnection& c : s.connections)
        if (c.uriText() == uri) return s.copyWith({c});
      return s;
    }
    return std::nullopt;
  }
  const std::shared_ptr<PlexService>& service() const { return service_; }

 private:
  std::shared_ptr<PlexService> service_;
  QList<plex::PlexServer> servers_;
};

// What the window's integration keeps: the registry view and the URL its
// own last start handed to the player.
struct PlexWindowIntegration {
  explicit PlexWindowIntegration(toolkit::WindowContext&) {}
  // Owned here because the browse environment keeps only a raw pointer to it.
  std::unique_ptr<PlexBrowseRegistry> registry;
};

}  // namespace

void usePlexIntegration(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  const PlexEnvironment environment = plexEnvironmentOf(context);
  auto& integration = context.service<PlexWindowIntegration>();
  // A repeated call keeps the existing view, and a window first set up without a registry gets one
  // on a later call. The view holds a reference, so the environment's registry must outlive it.
  if (!integration.registry && environment.registry) {
    integration.registry = std::make_unique<PlexBrowseRegistry>(*environment.registry);
    // Not waited for: entries may still be loading when this function returns.
    environment.registry->ensureInitialized();
  }
  browse::BrowseEnvironment& browseEnv = context.service<browse::BrowseEnvironment>();
  if (integration.registry) browseEnv.plex.registry = integration.registry.get();
  // The four arguments are unused; the service is built from the environment as it stands at the
  // time of the call, with the window's clock when the environment brings none.
  browseEnv.plex.bootstrap = [window](const QString&, const QString&, const QString&, const QString&) {
    const PlexEnvironment env = plexEnvironmentOf(*window);
    toolkit::Clock& clock = env.clock ? *env.clock : window->clock();
    return PlexService::bootstrap(env, clock, PlexServiceOptions::standard())
        .map([](const std::shared_ptr<PlexService>& service) -> std::shared_ptr<browse::PlexServicePort> {
          return std::make_shared<PlexBrowseService>(service);
        });
  };
  browseEnv.plex.gridPage = [window](const browse::PlexPageRequest& request) -> QWidget* {
    // Only the wrapper made by the bootstrap slot can lead back to the full server record; another
    // kind of service, or none, gives no page.
    auto service = std::dynamic_pointer_cast<PlexBrowseService>(request.service);
    if (!service) return nullptr;
    const std::optional<plex::PlexServer> server = service->serverFor(request.server);
    if (!server) return nullptr;
    // Filled by position: the view key becomes the sort key and the section key the section id.
    // Most fields are strings, so a swapped pair would still compile.
    PlexGridRequest grid{request.sectionTitle, request.viewKey, service->service(), *server, request.sectionKey,
                         request.displayName};
    return new PlexGridScaffold(*window, std::move(grid));
  };
  browseEnv.plex.liveTvPage = [window](const browse::PlexPageRequest& request) -> QWidget* {
    auto service = std::dynamic_pointer_cast<PlexBrowseService>(request.service);
    if (!service) return nullptr;
    const std::optional<plex::PlexServer> server = service->serverFor(request.server);
    if (!server) return nullptr;
    return new PlexLiveTvPage(*window, PlexLiveTvRequest{request.displayName, *server, service->service()});
  };

  DrawerEnvironment& drawer = context.service<DrawerEnvironment>();
  if (!drawer.plex) drawer.plex = std::make_shared<PlexDrawerAdapter>(context);

  SearchServices& search = context.service<SearchServices>();
  // The same adapter instance supplies the session when a result is opened below.
  if (!search.plex) search.plex = &context.service<PlexSearchAdapter>();
  search.openPlexItem = [window](const XChannelSearch& row) {
    if (!row.plexItem) return;
    const SearchPlexItem& found = *row.plexItem;
    // Rebuilt from the fields a search row carries; the others keep their defaults. Item and row
    // are captured by value, since the session may arrive after the caller's row is gone.
    plex::PlexItem item;
    item.ratingKey = found.ratingKey;
    item.key = found.key;
    item.title = found.title;
    item.type = plex::plexItemTypeFromValue(found.type);
    item.server = plexServerOfSearch(found.server);
    item.thumb = found.thumb;
    item.art = found.art;
    item.viewOffsetMs = found.viewOffset;
    PlexSearchAdapter& adapter = window->service<PlexSearchAdapter>();
    adapter.session().then(&window->navigator(), [window, item, row](const std::shared_ptr<PlexService>& service) {
      // The drawer closes only once a session exists; if getting one fails, it stays as it is and
      // no dialog opens.
      if (ShellScreens* shell = window->service<ShellScreensRef>().get()) shell->closeDrawer();
      // Named as the drawer names the server, so its playback is known for Plex's.
      const PlexEnvironment env = plexEnvironmentOf(*window);
      std::optional<PlexProviderEntry> linked;
      if (env.registry) linked = env.registry->entryForServerId(item.server.clientIdentifier);
      openPlexItemDetails(*window, &window->navigator(), service, item,
                          {linked ? linked->displayName : item.server.name, std::nullopt, row.plexToken, {}});
    }, [](const toolkit::FutureError&) {});
  };

  PlaybackHooks& hooks = context.service<PlaybackHooks>();
  hooks.plexTrackerActive = [window] { return PlexPlaybackTracker::of(*window).isActive(); };
  hooks.plexPositionUpdate = [window](int64_t position, int64_t duration) {
    PlexPlaybackTracker::of(*window).handlePositionUpdate(position, duration);
  };
  hooks.plexHandlePause = [window] { PlexPlaybackTracker::of(*window).handlePause(); };
  hooks.plexStopKeepAlive = [window] { PlexLiveTvPlaybackController::of(*window).stopKeepAlive(); };
  hooks.plexEnsureTrackerForResume = [window](const QString& ratingKey) {
    return ensurePlexTrackerForResume(*window, ratingKey);
  };
  // True for films and episodes as well as live channels, while isPlexPlayback below leaves live
  // channels out.
  hooks.isCurrentPlexPlayback = [window] { return isPlexVodPlayback(*window) || isPlexLivePlayback(*window); };
  hooks.plexRelaunched = [window](const QString& url) {
    PlexPlaybackTracker& tracker = PlexPlaybackTracker::of(*window);
    // playbackStarting compares against this URL: a tracker left with the old one would be stopped
    // by the next start that names the new one.
    if (tracker.isActive()) tracker.setPlaybackUrl(url);
    // The player's error stopped the keep-alive; the tuner session is kept again.
    if (isPlexLivePlayback(*window)) PlexLiveTvPlaybackController::of(*window).refreshKeepAliveForUri(QUrl(url));
  };
  hooks.plexPrepareRestore = [window] { return preparePlexRestore(*window); };
  hooks.isPlexPlayback = [window] { return isPlexVodPlayback(*window); };
  hooks.plexOfferNextEpisode = [window](bool showCountdown, bool userAsked) {
    offerPlexNextEpisode(*window, showCountdown, userAsked);
  };
  hooks.plexAdvanceAtEnd = [window] { advancePlexEpisodeAtEnd(*window); };
  hooks.plexRestoreLive = [window] { return restorePlexLivePlayback(*window); };
  hooks.isPlexProvider = [window](const QString& name) { return isPlexProviderName(*window, name); };
  sheetPlaybackPorts(context).resumePlexChannel = [window](const catalog::XChannel& channel,
                                                          const std::optional<QString>& provider) {
    return PlexLiveTvPlaybackController::of(*window).resumeFromHistoryChannel(channel, provider);
  };
  hooks.playbackStarting = [window](const QString& url) {
    // A Plex start names its URL before it launches; any other URL is someone else's playback, which ends Plex's session and
    // frees the tuner.
    PlexLiveTvPlaybackController& live = PlexLiveTvPlaybackController::of(*window);
    // Compared in fully encoded form, so the starting URL must be encoded too: "a%20b" matches
    // itself, whereas a decoded "a b" would count as another playback and end the session.
    if (live.keepAliveUri() && live.keepAliveUri()->toString(QUrl::FullyEncoded) != url) live.stopKeepAlive();
    PlexPlaybackTracker& tracker = PlexPlaybackTracker::of(*window);
    // A start naming the tracker's own URL, such as a retry of the same item, leaves it reporting.
    if (tracker.isActive() && tracker.playbackUrl() != url) tracker.stop();
  };
}

}  // namespace app

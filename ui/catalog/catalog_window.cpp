/*
 * Builds one window's catalogue layer and joins its parts. The constructor makes the bootstrap,
 * notifiers, service, shell adapter and change follower, linked by hooks that read the window's
 * members when they run, so the client may arrive later. startForProviders runs the client
 * starter, which can hook up event listening before the client is stored. fillPorts gives the
 * start-up closures over the same parts, while Shell answers from the service's lists, the
 * bootstrap's caches and the client. A shared alive flag tells late asynchronous answers that the
 * window has gone.
 */
#include "catalog/catalog_window.h"

#include <QPointer>

#include "catalog/catalog_client_api.h"
#include "ports/catalog_ports.h"
#include "ports/shell_ports.h"
#include "ports/ui_update_receiver.h"
#include "services/playback_hooks.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app::catalog {

using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;

// The home shell's questions, answered from the service, the caches and the client.
class CatalogWindow::Shell : public ShellCatalog {
 public:
  explicit Shell(CatalogWindow& window) : window_(window) {}

  QStringList providerNames() const override {
    QStringList names;
    for (const auto& entry : window_.service_->providers()) names << entry.first;
    return names;
  }
  // Gives one inner list per category key, in the map's order. A category without channels still
  // adds an empty list, while a provider with no loaded channels gives an empty outer list.
  std::vector<std::vector<ShellChannel>> channelsOf(const QString& provider) const override {
    std::vector<std::vector<ShellChannel>> lists;
    auto found = window_.service_->providerData.chans.find(provider);
    if (found == window_.service_->providerData.chans.end()) return lists;
    for (const auto& [key, channels] : *found) {
      std::vector<ShellChannel> list;
      for (const XChannel& channel : channels) list.push_back({channel.streamId, channel.name});
      lists.push_back(std::move(list));
    }
    return lists;
  }
  QList<int64_t> favoriteChannelIds() const override {
    QList<int64_t> ids;
    for (const XChannelHistory& favourite : window_.service_->favorites()) ids << favourite.channel.streamId;
    return ids;
  }
  bool vodSeriesReady() const override { return window_.bootstrap_->vodSeriesReady(); }
  bool hasCatalogClient() const override { return window_.client_ != nullptr; }
  std::optional<CategorySummary> findCategory(GridKind kind, const QString& provider,
                                              const QString& providerCategoryId) const override {
    // One generic lambda serves both caches. The provider name must match as well as the category
    // id, because that id is the provider's own and may recur at another. The catalogue's numeric
    // id goes out as text, which fetchPage turns back into a number: 17 becomes "17", then 17
    // again.
    const auto match = [&](const auto& categories) -> std::optional<CategorySummary> {
      for (const auto& category : categories) {
        if (category.providerName == provider && category.providerCategoryId == providerCategoryId)
          return CategorySummary{category.providerName, category.providerCategoryId, QString::number(category.id),
                                 static_cast<int>(category.itemCount), category.name};
      }
      return std::nullopt;
    };
    return kind == GridKind::vods ? match(window_.bootstrap_->globalCachedVodCategories)
                                  : match(window_.bootstrap_->globalCachedSeriesCategories);
  }
  Future<QList<GridItem>> fetchPage(GridKind kind, const CategorySummary& category, int limit) override {
    CatalogApi* client = window_.client_;
    // Without a client the page is an empty success, not a failed future.
    if (!client) return Future<QList<GridItem>>::ready({});
    const qint64 id = category.categoryId.toLongLong();
    // One switch serves both kinds: sortSeries also decides the order asked for films.
    const QString sort = window_.service_->sortSeries() ? QStringLiteral("alpha") : QString();
    if (kind == GridKind::vods) {
      // The two kinds fill the item's id differently: films use the source stream id written as
      // text, series their seriesId. The catalogue's own id comes last in both.
      return client->fetchVodPage(id, limit, sort).map([](const QList<VodSummaryDto>& movies) {
        QList<GridItem> items;
        for (const VodSummaryDto& m : movies)
          items.push_back({m.title, QString::number(m.sourceStreamId), m.posterUrl.value_or(QString()),
                           m.providerCategoryId, QStringLiteral("movie"), m.id});
        return items;
      });
    }
    return client->fetchSeriesPage(id, limit, sort).map([](const QList<SeriesSummaryDto>& series) {
      QList<GridItem> items;
      for (const SeriesSummaryDto& s : series)
        items.push_back({s.title, s.seriesId, s.posterUrl.value_or(QString()), s.providerCategoryId,
                         QStringLiteral("series"), s.id});
      return items;
    });
  }
  Future<Done> removeAllProviders() override {
    CatalogService& service = *window_.service_;
    // The names are a separate list, so the loop does not walk the service's map while providers
    // are taken out of it. The details are saved once, after the last removal.
    auto names = providerNames();
    for (const QString& name : names) service.removeProvider(name);
    return service.saveProviderDetails(service.preferences());
  }
  void startBackgroundLoading() override {
    if (window_.start_background_loading_) window_.start_background_loading_();
  }

 private:
  CatalogWindow& window_;
};

CatalogWindow::CatalogWindow(toolkit::WindowContext& context) : CatalogWindow(context, Options{}) {}

// The order of creation matters: the service takes a reference to the store, and the notification
// service one to the bootstrap, so those must exist first. A null store or starter in the options
// selects the window's default.
CatalogWindow::CatalogWindow(toolkit::WindowContext& context, Options options)
    : context_(context),
      store_(options.store ? std::move(options.store) : std::make_unique<WorkerCatalogStore>(context)),
      start_client_(options.startClient ? std::move(options.startClient) : defaultClientStarter(context)) {
  Globals& g = globals(context);
  CatalogBootstrap::Hooks bootstrapHooks;
  // Read anew at each call, so the bootstrap sees null before the start and the real client
  // afterwards without being told.
  bootstrapHooks.client = [this] { return client_; };
  // The bootstrap is made before the service, so the hook has to cope with a null service_ and
  // then answers false.
  bootstrapHooks.sortCategories = [this] { return service_ && service_->sortCategories(); };
  bootstrapHooks.workerReady = [this] { return store_->workerReady(); };
  bootstrapHooks.nativeCoverage = [this] { return store_->epgCoverage(); };
  bootstrapHooks.showToastLong = [window = &context](const QString& text) { showToastLong(window, text); };
  bootstrap_ = std::make_unique<CatalogBootstrap>(std::move(bootstrapHooks));
  progressive_ = std::make_unique<ProgressiveUINotifier>(context.clock());

  CatalogService::Hooks hooks;
  hooks.client = [this] { return client_; };
  hooks.prefs = [&g] { return g.prefs; };
  hooks.bootstrap = [this] { return bootstrap_.get(); };
  hooks.progressive = [this] { return progressive_.get(); };
  // The error is set before the ready flag, so whoever reacts to the flag already reads the error
  // that belongs to it.
  hooks.publishStoreState = [&g](bool ready, const std::optional<QString>& error) {
    g.nativeStoreError.setValue(error);
    g.nativeStoreReady.setValue(ready);
  };
  toolkit::WindowContext* window = &context;
  hooks.showToastLong = [window](const QString& text) { showToastLong(window, text); };
  service_ = std::make_unique<CatalogService>(*store_, context.clock(), std::move(hooks));
  notifications_ = std::make_unique<UINotificationService>(*bootstrap_, context.service<UiUpdateReceiver>());
  shell_ = std::make_unique<Shell>(*this);
  CoreChangeFollower::Hooks follow;
  // The phase "catalogChanged" has every screen read its lists again.
  auto announce = [this] { bootstrap_->catalogPhaseStream().add(QStringLiteral("catalogChanged")); };
  // Compares the provider names from before and after the reload. With A and B before and B and C
  // after, only A is reported as removed; C just shows up when the screens read again. The
  // continuation has no owner object, so it must check the alive flag before touching the window.
  follow.reloadProviders = [this, announce, alive = alive_, window] {
    const QStringList before = shell_->providerNames();
    service_->reloadProvidersFromCore().then(nullptr, [this, announce, alive, window, before](const Done&) {
      if (!*alive) return;
      // Removed elsewhere (the phone, another window): what plays from them ends.
      const QStringList now = shell_->providerNames();
      QStringList removed;
      for (const QString& name : before) {
        if (!now.contains(name)) removed << name;
      }
      // Playback hears of the removed providers before the phase is announced. The phase goes out
      // even when nothing was removed.
      if (auto& hooks = window->service<PlaybackHooks>(); !removed.isEmpty() && hooks.providersRemoved)
        hooks.providersRemoved(removed);
      announce();
    });
  };
  follow.reloadFilters = announce;
  follow.reloadFavorites = [this] { service_->loadFavoritesFromNative(); };
  follower_ = std::make_unique<CoreChangeFollower>(context.clock(), std::move(follow));
  // Published last, when every part that others can reach through Globals has been built.
  g.catalog = this;
}

void CatalogWindow::followCoreChanges() {
  // The old subscription goes first, so an event is not handled twice. When startForProviders
  // calls this, it replaces the one listenTo made.
  follower_subscription_.cancel();
  if (!client_) return;
  follower_subscription_ =
      client_->subscribeEvents(service_.get(), [this](const QJsonValue& event) { follower_->handleEvent(event); });
}

// Takes the client as an argument because client_ is still unset when the starter calls this on a
// first start. Both the follower and the phase bridge are connected here.
void CatalogWindow::listenTo(CatalogApi* client) {
  follower_subscription_.cancel();
  follower_subscription_ =
      client->subscribeEvents(service_.get(), [this](const QJsonValue& event) { follower_->handleEvent(event); });
  bootstrap_->initCatalogEventBridge(client);
}

// The flag is cleared first, so continuations that check it return early from here on. The parts
// are then disposed while all members still exist.
CatalogWindow::~CatalogWindow() {
  *alive_ = false;
  // Globals is cleared only when it still points at this object, so another layer registered there
  // is left alone.
  if (context_.hasService<Globals>() && globals(context_).catalog == this) globals(context_).catalog = nullptr;
  service_->dispose();
  progressive_->dispose();
}

ShellCatalog& CatalogWindow::shellCatalog() { return *shell_; }

CatalogWindow& CatalogWindow::of(toolkit::WindowContext& context) { return context.service<CatalogWindow>(); }

Future<Done> CatalogWindow::startForProviders(const ProviderList& providers) {
  if (!start_client_) return Future<Done>::failed({FutureError::Kind::Failed, "no catalogue client in this build"});
  auto alive = alive_;
  // The starter may call this after the window has gone or with a null client; both are ignored.
  auto listen = [this, alive](CatalogApi* client) {
    if (*alive && client) listenTo(client);
  };
  return start_client_(providers, listen).map([this, alive](CatalogApi* const& client) {
    if (*alive) {
      // The client is stored first because followCoreChanges subscribes through client_.
      client_ = client;
      followCoreChanges();
    }
    return Done{};
  });
}

// The closures hold a plain pointer to this object, so the ports may be called only while it
// lives.
void CatalogWindow::fillPorts(CatalogPorts& c) {
  auto alive = alive_;
  c.initializeService = [this] {
    notifications_->initialize();
    return service_->initialize(globals(context_).prefs);
  };
  c.providers = [this] {
    CatalogPorts::Providers list;
    for (const auto& [name, provider] : service_->providers())
      list.emplace_back(name, std::optional<QJsonObject>(provider.providerDetail.toJson()));
    return list;
  };
  c.addServiceListener = [this](std::function<void()> listener) {
    service_->addListener(service_.get(), std::move(listener));
  };
  c.hasClient = [this] { return client_ != nullptr; };
  // Walks the service's providers rather than the given map, so the service's order is kept and
  // names it does not know are dropped. With A, B and C in the service and C, A and X enabled, the
  // list is A, C. The details come from the given JSON, not from the service.
  c.startForProviders = [this](const QMap<QString, QJsonObject>& enabled) -> Future<Done> {
    ProviderList list;
    // An exception while reading the details becomes a failed future, so the caller has one way to
    // learn of an error.
    try {
      for (const auto& [name, provider] : service_->providers())
        if (enabled.contains(name)) list.emplace_back(name, ProviderDetails::fromJson(enabled.value(name)));
    } catch (const std::exception& e) {
      return Future<Done>::failed({FutureError::Kind::Failed, e.what()});
    }
    return startForProviders(list);
  };
  // Each call adds a subscription that is kept in a member, so the listener is not tied to the
  // caller's scope.
  c.subscribePhases = [this](std::function<void(const QString&)> listener) {
    phase_subscriptions_.push_back(bootstrap_->catalogPhaseStream().subscribe(bootstrap_.get(), std::move(listener)));
  };
  c.initEventBridge = [this] { bootstrap_->initCatalogEventBridge(); };
  c.preloadCatalogSummaries = [this] { return bootstrap_->preloadCatalogSummaries(); };
  c.preloadTvCategorySummaries = [this] { return bootstrap_->preloadTvCategorySummaries(); };
  c.preloadEpgCoverageSummaries = [this] { return bootstrap_->preloadEpgCoverageSummaries(); };
  c.setVodSeriesCategoriesReady = [this] { bootstrap_->setVodSeriesCategoriesReady(); };
  c.setVodSeriesReady = [this] { bootstrap_->setVodSeriesReady(); };
  c.notifyCategoryUpdate = [this](const QString& scope) { bootstrap_->notifyCategoryUpdate(scope); };
  c.notifyChannelUpdate = [this](const QString& scope) { bootstrap_->notifyChannelUpdate(scope); };
  c.notifyEpgUpdate = [this] { bootstrap_->notifyEpgUpdate(); };
  (void)alive;
}

}  // namespace app::catalog

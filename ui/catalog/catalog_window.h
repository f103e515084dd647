#pragma once
// The catalogue layer of one window: its catalog service, bootstrap caches
// and streams, the two notifiers and the catalogue client once the start-up
// started it (what the rest of the UI calls `globalCatalogClient`). It fills the start-up's
// `CatalogPorts` and serves the home shell's `ShellCatalog`.
//
// A WindowContext service, made after the window's Globals (which point at
// it while it lives) and destroyed before them. `client()` is null until
// `startForProviders` succeeded; the object it returns stays the same for the
// window's life once made, so callers may keep it across awaits. The store
// and the client starter can be replaced for tests before first use.
// GUI thread only.
#include <functional>
#include <memory>
#include <vector>

#include "catalog/catalog_bootstrap.h"
#include "catalog/catalog_service.h"
#include "catalog/catalog_store.h"
#include "catalog/core_change_follower.h"
#include "catalog/ui_update_notifiers.h"
#include "future/future.h"
#include "ports/shell_ports.h"
#include "records/catalog_api.h"

namespace toolkit {
class WindowContext;
}

namespace app {
struct CatalogPorts;
}

namespace app::catalog {

class CatalogWindow {
 public:
  // Starts the window's client for the providers (local server, progress
  // socket, providers posted) and yields it. `listen` is handed the client
  // before the providers are posted: the sync a post starts may end before
  // its answer is read, and its events must find the window listening.
  using ClientStarter = std::function<toolkit::Future<CatalogApi*>(
      const ProviderList& providers, const std::function<void(CatalogApi*)>& listen)>;
  struct Options {
    std::unique_ptr<CatalogStore> store;  // null: the window's worker
    ClientStarter startClient;            // null: the window's catalogue client
  };

  explicit CatalogWindow(toolkit::WindowContext& context);
  CatalogWindow(toolkit::WindowContext& context, Options options);
  ~CatalogWindow();
  CatalogWindow(const CatalogWindow&) = delete;
  CatalogWindow& operator=(const CatalogWindow&) = delete;

  static CatalogWindow& of(toolkit::WindowContext& context);

  CatalogService& service() { return *service_; }
  CatalogBootstrap& bootstrap() { return *bootstrap_; }
  UINotificationService& notifications() { return *notifications_; }
  ProgressiveUINotifier& progressive() { return *progressive_; }
  CatalogStore& store() { return *store_; }
  CatalogApi* client() const { return client_; }

  toolkit::Future<toolkit::Done> startForProviders(const ProviderList& providers);
  // The start-up's view of the catalogue.
  void fillPorts(CatalogPorts& ports);
  ShellCatalog& shellCatalog();
  // What the shell's "start the background loading" runs: the window's
  // start-up, which owns that loading, sets it (unset: nothing runs).
  void setBackgroundLoading(std::function<void()> start) { start_background_loading_ = std::move(start); }

 private:
  class Shell;
  toolkit::WindowContext& context_;
  std::unique_ptr<CatalogStore> store_;
  ClientStarter start_client_;
  CatalogApi* client_ = nullptr;
  std::unique_ptr<CatalogBootstrap> bootstrap_;
  std::unique_ptr<ProgressiveUINotifier> progressive_;
  std::unique_ptr<CatalogService> service_;
  std::unique_ptr<UINotificationService> notifications_;
  std::unique_ptr<Shell> shell_;
  std::function<void()> start_background_loading_;
  std::vector<toolkit::Subscription> phase_subscriptions_;
  std::unique_ptr<CoreChangeFollower> follower_;
  toolkit::Subscription follower_subscription_;
  void followCoreChanges();
  // The follower and the phases hear `client`'s events from now on.
  void listenTo(CatalogApi* client);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app::catalog

#pragma once
// The window's registry of providers (`CatalogService`): every configured
// provider by name, the per-provider caches the screens share
// (`ProviderData`), the favourite live channels and the three sorting
// switches. It is the only writer of the provider list to the core: a
// change of the list rewrites it whole through the worker's provider sync
// and then posts it to the catalogue API, while a provider form's save posts
// only the providers it changed (`saveChangedProviders`).
//
// Providers live in the core's content store. The preferences hold at most an
// older copy under "providerDetails", migrated once; that text is removed only
// after the core's sync of it succeeded, so a failed sync migrates again at
// the next load. A failure is not an empty answer: a provider list, favourites
// or filters that could not be read leave what the service holds.
//
// While the worker is not ready a load leaves the registry empty and retries
// after 2, 4, 6 ... seconds (at most 30), on the window's clock.
//
// Owned by the window's `CatalogWindow`; the store, clock and hooks must
// outlive it. Notifies its listeners whenever the provider list, the
// favourites or a switch changes. GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "catalog/catalog_store.h"
#include "clock/clock.h"
#include "future/future.h"
#include "notify/change_notifier.h"
#include "records/catalog_api.h"
#include "records/provider_details.h"
#include "records/xchannel.h"

namespace app {
class Preferences;
}

namespace app::catalog {

class CatalogBootstrap;
class ProgressiveUINotifier;

// Live channels of one provider by category key, in list order.
using ChannelsByCategory = std::vector<std::pair<QString, QList<XChannel>>>;

struct ProviderData {
  QHash<QString, ChannelsByCategory> chans;
  QHash<QString, QMap<QString, QJsonObject>> vodCats;
  QHash<QString, QMap<QString, QJsonObject>> seriesCats;
  QHash<QString, QJsonObject> basics;
  QHash<QString, QJsonObject> extra;
  QHash<QString, QStringList> hiddenCategories;
  QHash<QString, QMap<QString, QList<qint64>>> hiddenChannels;

  static ProviderData empty() { return {}; }
  QJsonObject toJson() const;
};

// What a save of the provider list came to: `saved` only when the core's
// content store has written the list; `error` says why not.
struct ProviderSaveResult {
  bool saved = true;
  QString error;
};

struct ProviderFilters {
  QStringList hiddenCategories;
  QMap<QString, QList<qint64>> hiddenChannels;  // category source id -> stream ids
  // {"hiddenCategories": [...], "hiddenChannels": {...}}
  QJsonObject toJson() const;
};

class CatalogService : public toolkit::ChangeNotifier {
 public:
  struct Hooks {
    std::function<CatalogApi*()> client;                 // null: no catalogue client yet
    std::function<std::shared_ptr<Preferences>()> prefs;  // the window's preferences
    std::function<CatalogBootstrap*()> bootstrap;
    std::function<ProgressiveUINotifier*()> progressive;
    std::function<void(bool ready, const std::optional<QString>& error)> publishStoreState;
    std::function<void(const QString& text)> showToastLong;
  };

  static constexpr int kRetryCapSeconds = 30;

  CatalogService(CatalogStore& store, toolkit::Clock& clock, Hooks hooks);
  ~CatalogService() override;

  // ---- state ----
  using ProviderMap = std::vector<std::pair<QString, Provider>>;  // insertion order
  const ProviderMap& providers() const { return providers_; }
  const Provider* provider(const QString& name) const;
  // Adds or replaces (in place) the provider under its details' name; the
  // provider forms do so before `saveProviderDetails`.
  void putProvider(const ProviderDetails& details);
  void removeProvider(const QString& name);
  ProviderData providerData;
  const QList<XChannelHistory>& favorites() const { return favorites_; }
  bool sortCategories() const { return sort_categories_; }
  bool sortChannels() const { return sort_channels_; }
  bool sortSeries() const { return sort_series_; }
  void setSortCategories(bool value);
  void setSortChannels(bool value);
  int providerRetryAttempts() const { return retry_attempts_; }
  bool retryPending() const { return retry_timer_.isActive(); }
  // The delay before retry number `attempts` + 1.
  static toolkit::Millis retryDelay(int attempts);
  QHash<QString, QHash<QString, QString>>& categoryNameCache() { return category_name_cache_; }

  // ---- operations ----
  toolkit::Future<toolkit::Done> initialize(std::shared_ptr<Preferences> prefs);
  toolkit::Future<toolkit::Done> loadProviderDetails(std::shared_ptr<Preferences> prefs);
  // The list again from the core's store after the core said it changed
  // (the console, the API, a sync or another window wrote it); the client
  // learns that the core holds these as they stand.
  toolkit::Future<toolkit::Done> reloadProvidersFromCore();
  toolkit::Future<toolkit::Done> saveProviderDetails(std::shared_ptr<Preferences> prefs);
  // The same with its outcome; `removedNames` (providers renamed away) are
  // pruned from the core's store before the list is written.
  toolkit::Future<ProviderSaveResult> saveProviders(std::shared_ptr<Preferences> prefs,
                                                    const QStringList& removedNames = {});
  // Stores `changed` (already in the registry) in the core by one road:
  // with the catalogue API running, one POST each, with which the core
  // overlays the stored row and queues the provider's sync (nothing else
  // is written or triggered); without it, the list through the content
  // store as `saveProviders` writes it (the API's start posts it later).
  // `removedNames` are pruned from the content store first. `saved` only
  // when every provider was stored; `error` is the first refusal.
  toolkit::Future<ProviderSaveResult> saveChangedProviders(const std::vector<ProviderDetails>& changed,
                                                           const QStringList& removedNames = {});
  toolkit::Future<toolkit::Done> deleteProvider(std::shared_ptr<Preferences> prefs, const QString& name);
  toolkit::Future<toolkit::Done> loadFavoritesFromNative();
  // The favourites are the core's (the lists read them back from there):
  // the registry changes at once, the core's store follows, then the list
  // is read back from it. False when the core did not take the change.
  bool isFavorite(const QString& providerName, qint64 streamId) const;
  toolkit::Future<bool> setFavorite(const XChannelHistory& entry, bool favourite);
  toolkit::Future<toolkit::Done> toggleChannelVisibility(const QString& providerName, qint64 streamId, bool visible);
  toolkit::Future<toolkit::Done> toggleCategoryVisibility(const QString& providerName, const QString& category,
                                                          bool visible);
  toolkit::Future<ProviderFilters> fetchFiltersForProvider(const QString& providerName);
  std::optional<QString> getCachedCategoryName(const QString& categoryId, const QString& providerName) const;
  toolkit::Future<toolkit::Done> saveSettings(std::shared_ptr<Preferences> prefs);
  void dispose();

  // The window's preferences (null before the start-up loaded them).
  std::shared_ptr<Preferences> preferences() const { return globalPrefs(); }
  ProgressiveUINotifier* progressive() const { return hooks_.progressive ? hooks_.progressive() : nullptr; }

 private:
  // Looks the provider's core id up and runs `apply` with it (-1 for an
  // unknown provider), then notifies and saves; an error is logged with
  // `errorPrefix`. Completes in every case.
  toolkit::Future<toolkit::Done> applyToStoredProvider(const QString& providerName,
                                                       std::function<void(std::int64_t id)> apply,
                                                       const QString& errorPrefix);
  CatalogApi* client() const { return hooks_.client ? hooks_.client() : nullptr; }
  // Prunes the named providers from the content store (when the worker is
  // ready), one after another, then runs `then`; failures are logged.
  void pruneStoredProviders(const QStringList& names, std::function<void()> then);
  std::shared_ptr<Preferences> globalPrefs() const { return hooks_.prefs ? hooks_.prefs() : nullptr; }
  void scheduleRetry(std::shared_ptr<Preferences> prefs);
  toolkit::Future<toolkit::Done> loadSwitches(std::shared_ptr<Preferences> prefs);
  toolkit::Future<toolkit::Done> migrateLegacy(std::shared_ptr<Preferences> prefs, const QString& text);
  toolkit::Future<toolkit::Done> writeSwitch(std::shared_ptr<Preferences> prefs, const QString& key, bool value);
  void applyFavorites(const QJsonArray& entries, bool fromClient);

  CatalogStore& store_;
  toolkit::Clock& clock_;
  Hooks hooks_;
  ProviderMap providers_;
  QList<XChannelHistory> favorites_;
  bool sort_categories_ = false;
  bool sort_channels_ = false;
  bool sort_series_ = false;
  toolkit::Timer retry_timer_;
  int retry_attempts_ = 0;
  QHash<QString, QHash<QString, QString>> category_name_cache_;
};

// The provider forms' entries, on the window's service and preferences.
toolkit::Future<ProviderSaveResult> saveProviderDetails(CatalogService& service,
                                                        const QStringList& removedNames = {});
// A form's save of the providers it changed (`CatalogService::saveChangedProviders`).
toolkit::Future<ProviderSaveResult> saveChangedProviders(CatalogService& service,
                                                         const std::vector<ProviderDetails>& changed,
                                                         const QStringList& removedNames = {});
// Deletes, then stops tracking the provider's progress; a failure of the
// deletion reaches the caller.
toolkit::Future<toolkit::Done> deleteProvider(CatalogService& service, const QString& name);

}  // namespace app::catalog

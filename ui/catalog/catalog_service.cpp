/*
 * Keeps the provider list, the three sort switches and the live favourites in memory and in step
 * with the native store, the catalogue API when one is running, and older copies in the
 * preferences. `initialize` loads providers, then switches, then favourites, each step starting
 * when the one before has completed. Edits change the members first or prune the store first, then
 * push the result out through chained futures, and `notifyListeners` tells the UI. Store calls are
 * guarded by `workerReady()`, and `client()` is asked again after a wait because the API may have
 * gone meanwhile. Many of the `Done` futures complete even after an error, so a completed future
 * means "finished", not "succeeded".
 */
#include "catalog/catalog_service.h"

#include <algorithm>
#include <exception>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>

#include "catalog/catalog_bootstrap.h"
#include "catalog/ui_update_notifiers.h"
#include "rest/json_reader.h"
#include "utils/logger.h"
#include "utils/preferences.h"
#include "utils/value_conversions.h"

namespace app::catalog {
namespace {

using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;
using toolkit::Promise;

// Holds the provider list from before the native store. `loadProviderDetails` reads it only when
// the store answers with no rows, and `saveProviders` removes it only after a successful sync.
const QString kLegacyKey = QStringLiteral("providerDetails");
// The order matters: `loadSwitches` and `saveSettings` pair these keys by index with their own
// arrays of members, so a reordering here must be made in both.
const QString kSwitchKeys[] = {QStringLiteral("sort_categories"), QStringLiteral("sort_channels"),
                               QStringLiteral("sort_series")};

QString errorText(const FutureError& error) { return QString::fromStdString(error.message); }
// Rethrows the exception being handled in order to read its text, so it may be called only inside
// a catch block. With no active exception, `throw;` ends the program.
QString currentError() {
  try {
    throw;
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}
Future<Done> done() { return Future<Done>::ready({}); }

// Runs the steps one after another on the GUI loop; `finished` when all ran.
void runInOrder(std::shared_ptr<std::vector<std::function<Future<Done>()>>> steps, size_t index,
                Promise<Done> finished) {
  // The end of the recursion; an empty list completes at once. A failed step moves on to the next
  // index just as a successful one does, so `finished` never fails and a step has to log its own
  // error. The shared pointer in the callbacks keeps the steps alive between answers.
  if (index >= steps->size()) return finished.complete({});
  (*steps)[index]().then(
      nullptr, [steps, index, finished](const Done&) { runInOrder(steps, index + 1, finished); },
      [steps, index, finished](const FutureError&) { runInOrder(steps, index + 1, finished); });
}

// Gives a type name for log texts only. An undefined value falls into the default branch and reads
// "Null" like a real null.
QString jsonTypeName(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null:
      return QStringLiteral("Null");
    case QJsonValue::Bool:
      return QStringLiteral("bool");
    case QJsonValue::Double:
      return QStringLiteral("num");
    case QJsonValue::String:
      return QStringLiteral("String");
    case QJsonValue::Array:
      return QStringLiteral("List");
    case QJsonValue::Object:
      return QStringLiteral("Map");
    default:
      return QStringLiteral("Null");
  }
}

// Builds one element of the JSON array that `saveProviders` hands to `syncProviders`. No store id
// is included; where an id is needed, this code looks it up by name with `getProviderId`.
QJsonObject providerRow(const ProviderDetails& d) {
  return QJsonObject{{"name", d.name},
                     {"url", d.url},
                     {"username", d.username},
                     {"password", d.password},
                     {"m3u_url", d.m3uUrl},
                     {"xmltv_url", d.xmltvUrl},
                     {"is_m3u8", d.isM3u8},
                     {"vod_enabled", d.vodEnabled},
                     {"enabled", d.enabled},
                     {"epg_enabled", d.epgEnabled},
                     {"homerun_device_id", d.homerunDeviceId},
                     {"type", d.kind()},
                     {"filter_adult", d.filterAdult}};
}

// A legacy element: the stored `Provider` form, else details in either key set.
ProviderDetails readLegacyEntry(const QJsonObject& object) {
  if (object.contains(QStringLiteral("providerDetail"))) return Provider::fromJson(object).providerDetail;
  return ProviderDetails::fromJson(object);
}

// Reads an optional text of a favourite: a missing or null field gives a null string, while a
// value of another type throws and so rejects the whole list in `applyFavorites`.
QString entryText(const QJsonObject& entry, const char* key) {
  const QJsonValue value = entry.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return QString();
  if (!value.isString()) throw toolkit::JsonReadError(std::string("favourite \"") + key + "\" is not a text");
  return value.toString();
}

// Works like `entryText` for whole numbers: a missing or null field gives 0, and a value that
// `wholeNumber` does not accept throws rather than being rounded.
qint64 entryInteger(const QJsonObject& entry, const char* key) {
  const QJsonValue value = entry.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return 0;
  const auto whole = wholeNumber(value);
  if (!whole) throw toolkit::JsonReadError(std::string("favourite \"") + key + "\" is not an integer");
  return *whole;
}

}  // namespace

// Turns the nested maps into JSON objects of the same depth, with the provider as the outer key.
// `QJsonObject` sorts its keys, so the order in which categories are held is not carried into the
// output.
QJsonObject ProviderData::toJson() const {
  QJsonObject chansJson;
  for (auto it = chans.begin(); it != chans.end(); ++it) {
    QJsonObject categories;
    for (const auto& [key, list] : it.value()) {
      QJsonArray channels;
      for (const XChannel& channel : list) channels.append(channel.toJson());
      categories.insert(key, channels);
    }
    chansJson.insert(it.key(), categories);
  }
  // Shared by the VOD and series categories, which have the same shape: provider, then category
  // id, then the category's object.
  auto cats = [](const QHash<QString, QMap<QString, QJsonObject>>& source) {
    QJsonObject out;
    for (auto it = source.begin(); it != source.end(); ++it) {
      QJsonObject byId;
      for (auto c = it.value().begin(); c != it.value().end(); ++c) byId.insert(c.key(), c.value());
      out.insert(it.key(), byId);
    }
    return out;
  };
  auto maps = [](const QHash<QString, QJsonObject>& source) {
    QJsonObject out;
    for (auto it = source.begin(); it != source.end(); ++it) out.insert(it.key(), it.value());
    return out;
  };
  QJsonObject hiddenCats;
  for (auto it = hiddenCategories.begin(); it != hiddenCategories.end(); ++it)
    hiddenCats.insert(it.key(), QJsonArray::fromStringList(it.value()));
  // Provider, then category, then ids: ids 5 and 7 hidden in "News" of provider "P" come out as
  // {"P": {"News": [5, 7]}}.
  QJsonObject hiddenChans;
  for (auto it = hiddenChannels.begin(); it != hiddenChannels.end(); ++it) {
    QJsonObject byCategory;
    for (auto c = it.value().begin(); c != it.value().end(); ++c) {
      QJsonArray ids;
      for (qint64 id : c.value()) ids.append(id);
      byCategory.insert(c.key(), ids);
    }
    hiddenChans.insert(it.key(), byCategory);
  }
  return QJsonObject{{"chans", chansJson},         {"vodCats", cats(vodCats)},         {"seriesCats", cats(seriesCats)},
                     {"basics", maps(basics)},     {"extra", maps(extra)},             {"hiddenCategories", hiddenCats},
                     {"hiddenChannels", hiddenChans}};
}

// Covers a single provider, so the hidden channels are one level flatter than in
// `ProviderData::toJson`: category straight to the list of ids.
QJsonObject ProviderFilters::toJson() const {
  QJsonObject channels;
  for (auto it = hiddenChannels.begin(); it != hiddenChannels.end(); ++it) {
    QJsonArray ids;
    for (qint64 id : it.value()) ids.append(id);
    channels.insert(it.key(), ids);
  }
  return QJsonObject{{"hiddenCategories", QJsonArray::fromStringList(hiddenCategories)}, {"hiddenChannels", channels}};
}

CatalogService::CatalogService(CatalogStore& store, toolkit::Clock& clock, Hooks hooks)
    : store_(store), clock_(clock), hooks_(std::move(hooks)) {}

// The retry callback captures `this`, so a timer still pending must not outlive the object.
CatalogService::~CatalogService() { retry_timer_.cancel(); }

// Linear search by name; null when the name is not held. The pointer leads into `providers_`, so
// use it at once and do not keep it across a load, a `putProvider` or a `removeProvider`.
const Provider* CatalogService::provider(const QString& name) const {
  for (const auto& [key, value] : providers_)
    if (key == name) return &value;
  return nullptr;
}

// Replaces the details in place when the name is already held, so the provider keeps its position;
// a new name goes to the end. The name is the key, which means that putting renamed details adds a
// second entry and leaves the old one for the caller to remove.
void CatalogService::putProvider(const ProviderDetails& details) {
  for (auto& [key, value] : providers_) {
    if (key == details.name) {
      value.providerDetail = details;
      return;
    }
  }
  providers_.emplace_back(details.name, Provider{details});
}

// Changes the list in memory only. Pruning the store, saving and notifying are left to the caller,
// as `deleteProvider` does; an unknown name changes nothing.
void CatalogService::removeProvider(const QString& name) {
  providers_.erase(std::remove_if(providers_.begin(), providers_.end(),
                                  [&](const auto& entry) { return entry.first == name; }),
                   providers_.end());
}

// The delay grows by two seconds per attempt up to the cap: attempts 0, 1 and 2 give 2, 4 and 6
// seconds as long as the cap allows it.
toolkit::Millis CatalogService::retryDelay(int attempts) {
  const int seconds = std::clamp(2 * (attempts + 1), 2, kRetryCapSeconds);
  return toolkit::Millis(seconds * 1000);
}

// At most one retry is pending: a request made while the timer runs is dropped, so repeated
// failures neither stack up timers nor push the pending one back.
void CatalogService::scheduleRetry(std::shared_ptr<Preferences> prefs) {
  if (retry_timer_.isActive()) return;
  retry_timer_ = clock_.start(retryDelay(retry_attempts_), [this, prefs] {
    // The timer is cleared before loading so that a load which fails again finds no active timer
    // and can schedule the next one. The attempt is counted here, when the retry fires, so the
    // first retry uses attempt 0.
    retry_timer_ = toolkit::Timer();
    ++retry_attempts_;
    loadProviderDetails(prefs);
  });
}

// The chain has no error handlers because the three loads complete even when they fail. With the
// worker not ready it therefore still finishes, with an empty provider list and a retry pending;
// that retry reloads the providers only, not the switches or favourites.
Future<Done> CatalogService::initialize(std::shared_ptr<Preferences> prefs) {
  logI(QStringLiteral("CatalogService: Initializing..."));
  Promise<Done> finished;
  loadProviderDetails(prefs).then(this, [this, prefs, finished](const Done&) {
    loadSwitches(prefs).then(this, [this, finished](const Done&) {
      loadFavoritesFromNative().then(this, [this, finished](const Done&) {
        notifyListeners();
        finished.complete({});
      });
    });
  });
  return finished.future();
}

// Queues one step per switch and runs them in order. Each step asks for the worker's state when it
// runs, not when it is queued, so the source may differ between switches if the worker comes up
// midway.
Future<Done> CatalogService::loadSwitches(std::shared_ptr<Preferences> prefs) {
  auto steps = std::make_shared<std::vector<std::function<Future<Done>()>>>();
  // Same order as `kSwitchKeys`. The pointers lead to members of this object and are written when
  // the answers arrive.
  bool* targets[] = {&sort_categories_, &sort_channels_, &sort_series_};
  for (int i = 0; i < 3; ++i) {
    const QString key = kSwitchKeys[i];
    bool* target = targets[i];
    steps->push_back([this, prefs, key, target]() -> Future<Done> {
      // Without the worker the preference decides; a missing preference, or no preferences at all,
      // means false.
      if (!store_.workerReady()) {
        *target = prefs ? prefs->getBool(key).value_or(false) : false;
        return done();
      }
      Promise<Done> read;
      store_.getBoolSetting(key, false).then(
          this,
          [target, read](const bool& value) {
            *target = value;
            read.complete({});
          },
          [key, read](const FutureError& e) {
            // The switch keeps its value: an unreadable setting is not "off".
            logW(QStringLiteral("CatalogService: could not read %1: %2").arg(key, errorText(e)));
            read.complete({});
          });
      return read.future();
    });
  }
  Promise<Done> finished;
  runInOrder(steps, 0, finished);
  return finished.future();
}

// Fills `providers_` from the store, or from the legacy preference when the store has no rows. The
// outcomes differ on purpose: a worker that is not ready empties the list and schedules a retry, a
// failed request keeps the list and schedules a retry, and an answer that cannot be read empties
// the list without a retry. The future completes in each case.
Future<Done> CatalogService::loadProviderDetails(std::shared_ptr<Preferences> prefs) {
  logI(QStringLiteral("CatalogService: Loading provider details from native store..."));
  if (!store_.workerReady()) {
    logW(QStringLiteral("CatalogService: NativeWorker stores not ready; cannot load providers."));
    providers_.clear();
    scheduleRetry(prefs);
    notifyListeners();
    return done();
  }
  // This load takes the place of a retry that is still waiting; otherwise the timer would start a
  // second load beside it.
  retry_timer_.cancel();
  Promise<Done> finished;
  // For data that arrived but could not be read or migrated. It empties the registry, yet
  // completes the future normally so that chains such as the one in `initialize` go on.
  auto fail = [this, finished](const QString& error) {
    logE(QStringLiteral("CatalogService: Error loading provider details: %1\nStack: <none>").arg(error));
    providers_.clear();
    notifyListeners();
    finished.complete({});
  };
  store_.listProviders().then(
      this,
      [this, prefs, finished, fail](const QVariantList& rows) {
        try {
          if (!rows.isEmpty()) {
            // Collected apart from `providers_` and moved in once all rows are read, so listeners
            // never see half a list. A row that throws goes to `fail` instead.
            ProviderMap loaded;
            for (const QVariant& row : rows) {
              const ProviderDetails details = ProviderDetails::fromJson(QJsonObject::fromVariantMap(row.toMap()));
              // Names must stay unique in the list. If two rows share a name, the later one wins
              // but takes the position of the earlier: A1, B, A2 becomes A2, B.
              auto same = std::find_if(loaded.begin(), loaded.end(),
                                       [&](const auto& entry) { return entry.first == details.name; });
              if (same != loaded.end()) {
                same->second = Provider{details};
              } else {
                loaded.emplace_back(details.name, Provider{details});
              }
            }
            providers_ = std::move(loaded);
            logI(QStringLiteral("CatalogService: Loaded %1 providers from native store.").arg(providers_.size()));
            // A successful load starts the delays over, so the next outage begins again with the
            // shortest wait.
            retry_attempts_ = 0;
            notifyListeners();
            return finished.complete({});
          }
          // Reached only when the store answered and had no rows. An absent or blank text means
          // there is nothing to migrate, and the empty list is then the true state.
          const QString legacy = prefs ? prefs->getString(kLegacyKey).value_or(QString()) : QString();
          if (legacy.trimmed().isEmpty()) {
            // The core holds none (the last one was removed elsewhere).
            providers_.clear();
            notifyListeners();
            return finished.complete({});
          }
          logI(QStringLiteral("CatalogService: Native store has no providers; migrating once from the legacy "
                              "preference \"providerDetails\"."));
          // Two kinds of failure can come out of this call: an exception thrown while the text is
          // read, which the surrounding catch takes, and a failed future, which the error callback
          // takes. Both end in `fail`.
          migrateLegacy(prefs, legacy)
              .then(
                  this,
                  [this, finished](const Done&) {
                    retry_attempts_ = 0;
                    notifyListeners();
                    finished.complete({});
                  },
                  [fail](const FutureError& e) { fail(errorText(e)); });
        } catch (...) {
          fail(currentError());
        }
      },
      [this, prefs, finished](const FutureError& e) {
        // The worker did not answer: that says nothing about the providers,
        // so the registry keeps what it holds and the load is tried again.
        logE(QStringLiteral("CatalogService: Error loading provider details: %1 (keeping %2 providers; retrying)")
                 .arg(errorText(e))
                 .arg(providers_.size()));
        scheduleRetry(prefs);
        notifyListeners();
        finished.complete({});
      });
  return finished.future();
}

// Leaves early when the worker is not ready, because `loadProviderDetails` would empty the
// registry in that case. Here the held list survives.
Future<Done> CatalogService::reloadProvidersFromCore() {
  if (!store_.workerReady()) return done();
  Promise<Done> finished;
  loadProviderDetails(globalPrefs()).then(this, [this, finished](const Done&) {
    // The API is told which providers the registry holds after the load. It is looked up only now,
    // since it may have started or stopped while the load was running.
    if (CatalogApi* api = client()) {
      ProviderList stored;
      for (const auto& [name, provider] : providers_) stored.emplace_back(name, provider.providerDetail);
      api->noteProvidersInCore(stored);
    }
    finished.complete({});
  });
  return finished.future();
}

// Accepts three shapes: an array of providers, one provider as an object, or an object whose
// values are providers. What it finds replaces `providers_` and is saved at once. When it finds
// nothing it returns without saving, so the legacy text stays in the preferences.
Future<Done> CatalogService::migrateLegacy(std::shared_ptr<Preferences> prefs, const QString& text) {
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
  QJsonValue value;  // null when the text is not JSON
  if (parseError.error != QJsonParseError::NoError) {
    logE(QStringLiteral("CatalogService: JSON decode error for legacy providers: ") + parseError.errorString());
  } else if (document.isArray()) {
    value = document.array();
  } else if (document.isObject()) {
    value = document.object();
  }
  // Guards the save because `saveProviders` without a ready worker reports the store as
  // unavailable and shows a toast, which a background migration should not cause.
  auto saveIfReady = [this, prefs]() -> Future<Done> {
    return store_.workerReady() ? saveProviderDetails(prefs) : done();
  };
  auto nothingFound = [this] {
    logI(QStringLiteral("CatalogService: No valid legacy providers found."));
    providers_.clear();
  };
  if (value.isArray()) {
    // An element that cannot be read ends the migration (the load's error path).
    ProviderMap loaded;
    for (const QJsonValue& element : value.toArray()) {
      // Elements that are not objects are passed over silently; only an object that fails to read
      // throws.
      if (!element.isObject()) continue;
      const ProviderDetails details = readLegacyEntry(element.toObject());
      auto same = std::find_if(loaded.begin(), loaded.end(), [&](const auto& e) { return e.first == details.name; });
      if (same != loaded.end()) {
        same->second = Provider{details};
      } else {
        loaded.emplace_back(details.name, Provider{details});
      }
    }
    providers_ = std::move(loaded);
    logI(QStringLiteral("CatalogService: Loaded %1 providers from SharedPreferences fallback (List).")
             .arg(providers_.size()));
    return saveIfReady();
  }
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    logI(QStringLiteral("CatalogService: Legacy provider data is Map. Analyzing structure..."));
    // `putProvider` adds to whatever is held, so old entries have to go first. They would also
    // hide a failed extraction from the `providers_.empty()` test below.
    providers_.clear();
    std::optional<ProviderDetails> single;
    try {
      // Tests for a single provider before treating the object as a map: first the stored form,
      // then bare details with "n" and "url" at the top level. Bare details without a name do not
      // count as a single provider.
      if (object.contains(QStringLiteral("providerDetail"))) {
        single = Provider::fromJson(object).providerDetail;
      } else if (object.contains(QStringLiteral("n")) && object.contains(QStringLiteral("url"))) {
        ProviderDetails details = ProviderDetails::fromJson(object);
        if (!details.name.isEmpty()) single = details;
      }
    } catch (...) {
      // Not an error yet: an object that cannot be read as one provider is still tried as a map of
      // providers below.
      single.reset();
    }
    if (single) {
      putProvider(*single);
      logI(QStringLiteral("CatalogService: Loaded single provider from map structure."));
      return saveIfReady();
    }
    logI(QStringLiteral("CatalogService: Attempting to load as Map of providers..."));
    // The name comes from the details, not from the map key: an entry under "x" whose details are
    // named "Home" is held as "Home". Keys are visited in sorted order, and if two entries have
    // the same name, the later one replaces the details of the earlier.
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (!it.value().isObject()) continue;
      try {
        const QJsonObject entry = it.value().toObject();
        const ProviderDetails details = readLegacyEntry(entry);
        // Bare details need a name, since the name is the key in `providers_`. The throw only
        // skips this entry: the catch below logs it and the loop goes on, unlike in the array
        // shape, where one unreadable element ends the migration.
        if (!entry.contains(QStringLiteral("providerDetail")) && details.name.isEmpty())
          throw toolkit::JsonReadError("a provider without a name");
        putProvider(details);
      } catch (...) {
        logD(QStringLiteral("CatalogService: Skipped invalid entry in provider map: ") + currentError());
      }
    }
    if (providers_.empty()) {
      logW(QStringLiteral("CatalogService: Failed to extract any providers from Map structure."));
      nothingFound();
      return done();
    }
    logI(QStringLiteral("CatalogService: Loaded %1 providers from SharedPreferences fallback (Map).")
             .arg(providers_.size()));
    return saveIfReady();
  }
  logW(QStringLiteral("CatalogService: Legacy provider data has unexpected type: ") + jsonTypeName(value));
  nothingFound();
  return done();
}

// Drops the outcome, so the caller learns only that the save has ended. Use `saveProviders` where
// a failure must be shown.
Future<Done> CatalogService::saveProviderDetails(std::shared_ptr<Preferences> prefs) {
  return saveProviders(std::move(prefs)).map([](const ProviderSaveResult&) { return Done{}; });
}

// Writes the whole registry. With the worker ready the steps run strictly in order: prune the
// removed names, sync the list, drop the legacy text, post to the API. The future does not fail;
// the result carries whether the store took the list, and the error text if not.
Future<ProviderSaveResult> CatalogService::saveProviders(std::shared_ptr<Preferences> prefs,
                                                         const QStringList& removedNames) {
  logI(QStringLiteral("CatalogService: Saving provider details to native store..."));
  // Both copies are taken now, before the first wait, so changes made to `providers_` while the
  // save is running are not part of it, and the store and the API receive the same list.
  QJsonArray rows;
  ProviderList forApi;
  for (const auto& [name, entry] : providers_) {
    rows.append(providerRow(entry.providerDetail));
    forApi.emplace_back(name, entry.providerDetail);
  }
  const int count = static_cast<int>(rows.size());
  Promise<ProviderSaveResult> finished;
  // The outcome is the content store's: the API post only mirrors it.
  auto postToApi = [this, forApi, finished](ProviderSaveResult outcome) {
    // Without an API the store's outcome is final. With one, a failed post is logged and the
    // outcome still passes through unchanged.
    CatalogApi* api = client();
    if (!api) return finished.complete(outcome);
    api->updateProviders(forApi).then(
        this,
        [this, finished, outcome](const Done&) {
          // Asked again rather than reusing `api`, which may no longer be valid once the update
          // has been answered.
          if (CatalogApi* now = client()) now->refreshCatalog(false);
          finished.complete(outcome);
        },
        [finished, outcome](const FutureError& e) {
          logE(QStringLiteral("CatalogService: Error saving provider details: ") + errorText(e));
          finished.complete(outcome);
        });
  };
  if (store_.workerReady()) {
    // Serialised before the pruning starts, so the text sent later is the snapshot from above.
    const QString json = QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
    auto sync = [this, json, prefs, count, postToApi] {
      // The legacy text is the only other copy of the providers: it goes only
      // once the core holds them.
      store_.syncProviders(json).then(
          this,
          [prefs, count, postToApi](const Done&) {
            logI(QStringLiteral("CatalogService: Synced %1 providers to native store.").arg(count));
            if (prefs && prefs->containsKey(kLegacyKey)) prefs->remove(kLegacyKey);
            postToApi({});
          },
          [postToApi](const FutureError& e) {
            const QString error = errorText(e);
            logE(QStringLiteral("CatalogService: Error saving provider details: the native store's provider sync "
                                "failed: %1 (legacy provider list kept)")
                     .arg(error));
            postToApi({false, error});
          });
    };
    // The core's provider sync only adds and updates: a provider that left
    // the list under its old name (a rename) is pruned first, or it would
    // live on and keep syncing beside the new one.
    pruneStoredProviders(removedNames, sync);
  } else {
    const QString message = QStringLiteral("Native store unavailable; providers not saved.");
    logW(QStringLiteral("CatalogService: Native store not available, provider details NOT saved (migration in "
                        "progress)"));
    // Both hooks are optional and are tested before use. The API still receives the list below,
    // while the result stays false because the store did not.
    if (hooks_.publishStoreState) hooks_.publishStoreState(false, message);
    if (hooks_.showToastLong) hooks_.showToastLong(message);
    postToApi({false, message});
  }
  return finished.future();
}

// Looks up and prunes the names one after another, then calls `then`. An unknown name or a failed
// lookup does not stop the chain. For two names the indexes run 0, 1, 2, and index 2 calls `then`.
// With no names or no ready worker, `then` runs immediately, before this function returns.
void CatalogService::pruneStoredProviders(const QStringList& names, std::function<void()> then) {
  if (names.isEmpty() || !store_.workerReady()) return then();
  auto step = std::make_shared<std::function<void(qsizetype)>>();
  // The function may hold itself only weakly: a strong pointer stored in its own capture would
  // form a cycle and never be freed.
  std::weak_ptr<std::function<void(qsizetype)>> weakStep = step;
  *step = [this, names, then, weakStep](qsizetype index) {
    if (index >= names.size()) return then();
    // The pending answer holds the chain; nothing holds it once it ended.
    auto next = weakStep.lock();
    const QString name = names[index];
    store_.getProviderId(name).then(
        this,
        [this, name, index, next](const std::int64_t& id) {
          // -1 means that the store has no provider of this name, so there is nothing to prune.
          if (id != -1) {
            store_.pruneProvider(id);
            logI(QStringLiteral("CatalogService: Pruned provider %1 (ID: %2) from native store.").arg(name).arg(id));
          }
          if (next) (*next)(index + 1);
        },
        [name, index, next](const FutureError& e) {
          logE(QStringLiteral("CatalogService: Error pruning provider %1: %2").arg(name, errorText(e)));
          if (next) (*next)(index + 1);
        });
  };
  (*step)(0);
}

// Saves only the changed providers, one at a time, through the API, and falls back to a full
// `saveProviders` when there is none. It stops at the first failure without undoing anything: if
// the second of three fails, the first stays saved, the third is not tried and the result is false
// with the error text. `providers_` is not touched here.
Future<ProviderSaveResult> CatalogService::saveChangedProviders(const std::vector<ProviderDetails>& changed,
                                                                const QStringList& removedNames) {
  if (!client()) return saveProviders(globalPrefs(), removedNames);
  Promise<ProviderSaveResult> finished;
  auto step = std::make_shared<std::function<void(size_t)>>();
  std::weak_ptr<std::function<void(size_t)>> weakStep = step;
  *step = [this, changed, finished, weakStep](size_t index) {
    // Also the path for an empty `changed`: once the pruning is over, the result is a success.
    if (index >= changed.size()) return finished.complete({});
    // Looked up for each provider, since the API can stop between two saves; the rest is then
    // reported as not saved.
    CatalogApi* api = client();
    if (!api) return finished.complete({false, QStringLiteral("the catalogue API is not running")});
    auto next = weakStep.lock();
    const ProviderDetails details = changed[index];
    logI(QStringLiteral("CatalogService: Saving provider %1 through the catalogue API...").arg(details.name));
    api->saveProvider(details).then(
        this,
        [details, index, next](const ProviderId& id) {
          logI(QStringLiteral("CatalogService: Saved provider %1 (ID: %2).").arg(details.name).arg(id.value()));
          if (next) (*next)(index + 1);
        },
        [details, finished](const FutureError& e) {
          const QString error = errorText(e);
          // A warning: the caller tells the user why, and an error's own toast would say it twice.
          logW(QStringLiteral("CatalogService: Error saving provider %1: %2").arg(details.name, error));
          finished.complete({false, error});
        });
  };
  // Removed names go first, so an old name is pruned before its renamed provider is saved. The
  // callback holds `step` strongly, which keeps it alive until the first save has been started;
  // from then on the pending answer does.
  pruneStoredProviders(removedNames, [step] { (*step)(0); });
  return finished.future();
}

// Prunes the provider in the store before saving, because the sync only adds and updates and would
// leave the row behind. If the id lookup fails, the provider stays in the registry and the future
// still completes.
Future<Done> CatalogService::deleteProvider(std::shared_ptr<Preferences> prefs, const QString& name) {
  logI(QStringLiteral("CatalogService: Deleting provider: ") + name);
  Promise<Done> finished;
  auto removeAndSave = [this, prefs, name, finished] {
    removeProvider(name);
    saveProviderDetails(prefs).then(this, [this, finished](const Done&) {
      notifyListeners();
      finished.complete({});
    });
  };
  // No row can be pruned without the worker, so only the registry changes; the save that follows
  // reports the unavailable store.
  if (!store_.workerReady()) {
    removeAndSave();
    return finished.future();
  }
  store_.getProviderId(name).then(
      this,
      [this, name, removeAndSave](const std::int64_t& id) {
        if (id != -1) {
          store_.pruneProvider(id);
          logI(QStringLiteral("CatalogService: Pruned provider %1 (ID: %2) from native store.").arg(name).arg(id));
        }
        removeAndSave();
      },
      [name, finished](const FutureError& e) {
        logE(QStringLiteral("CatalogService: Error deleting provider %1: %2\n").arg(name, errorText(e)));
        finished.complete({});
      });
  return finished.future();
}

// All or nothing: the list is built aside, and an unreadable entry throws before `favorites_` is
// replaced, so the held favourites stay. The caller must catch. `fromClient` only selects the log
// text.
void CatalogService::applyFavorites(const QJsonArray& entries, bool fromClient) {
  QList<XChannelHistory> loaded;
  for (const QJsonValue& value : entries) {
    if (!value.isObject()) throw toolkit::JsonReadError("a favourite is not a JSON object");
    const QJsonObject entry = value.toObject();
    XChannelHistory favourite;
    favourite.providerName = entryText(entry, "provider_name");
    favourite.categoryIndex = QString();
    favourite.time = 0;
    favourite.channel.name = entryText(entry, "name");
    favourite.channel.streamId = entryInteger(entry, "stream_id");
    favourite.channel.streamIcon = entryText(entry, "logo");
    loaded.push_back(favourite);
  }
  favorites_ = loaded;
  notifyListeners();
  logI(fromClient ? QStringLiteral("CatalogService: Loaded %1 favorites from native.").arg(loaded.size())
                  : QStringLiteral("CatalogService: Loaded %1 favorites from native worker.").arg(loaded.size()));
}

// Prefers the API and asks the store directly when there is none. On each failure the held
// favourites stay as they are and the future completes.
Future<Done> CatalogService::loadFavoritesFromNative() {
  if (!store_.workerReady()) return done();
  Promise<Done> finished;
  auto failed = [finished](const FutureError& e) {
    logE(QStringLiteral("CatalogService: Error loading favorites from native: ") + errorText(e));
    finished.complete({});
  };
  // Catches here because an exception leaving this lambda would skip `complete`, and callers such
  // as `initialize` would wait forever.
  auto apply = [this, finished](const QJsonArray& entries, bool fromClient) {
    try {
      applyFavorites(entries, fromClient);
    } catch (...) {
      logE(QStringLiteral("CatalogService: Error loading favorites from native: ") + currentError());
    }
    finished.complete({});
  };
  if (CatalogApi* api = client()) {
    api->fetchFavorites().then(this, [apply](const QJsonArray& entries) { apply(entries, true); }, failed);
  } else {
    store_.getLiveFavorites().then(
        this, [apply](const QVariantList& entries) { apply(QJsonArray::fromVariantList(entries), false); }, failed);
  }
  return finished.future();
}

// A favourite is identified by provider name and stream id together: stream 5 of "A" and stream 5
// of "B" are two different favourites.
bool CatalogService::isFavorite(const QString& providerName, qint64 streamId) const {
  return std::any_of(favorites_.begin(), favorites_.end(), [&](const XChannelHistory& entry) {
    return entry.providerName == providerName && entry.channel.streamId == streamId;
  });
}

// Updates the list and the listeners first, so the UI reacts at once, then writes to the store.
// The returned bool tells whether the store took the change. Without a ready worker the answer is
// false, and the local change remains.
Future<bool> CatalogService::setFavorite(const XChannelHistory& entry, bool favourite) {
  const QString provider = entry.providerName;
  const qint64 stream = entry.channel.streamId;
  // Removes the held entry in both cases, so marking a favourite again moves it to the front
  // instead of adding a duplicate.
  favorites_.removeIf([&](const XChannelHistory& held) {
    return held.providerName == provider && held.channel.streamId == stream;
  });
  if (favourite) favorites_.prepend(entry);  // the core's order: newest first
  notifyListeners();
  if (!store_.workerReady()) return Future<bool>::ready(false);
  Promise<bool> finished;
  // Reloads after success and failure alike, so the list shows what the store really holds and a
  // rejected change disappears again. The answer is given only after that reload.
  auto settle = [this, finished](bool taken) {
    loadFavoritesFromNative().then(this, [finished, taken](const Done&) { finished.complete(taken); });
  };
  auto failed = [settle, provider](const FutureError& e) {
    logE(QStringLiteral("CatalogService: Could not store the favourite of %1: %2").arg(provider, errorText(e)));
    settle(false);
  };
  store_.getProviderId(provider).then(
      this,
      [this, entry, favourite, settle, failed, provider](const std::int64_t& id) {
        // Covers -1 for an unknown provider as well as 0; no favourite is written without a
        // positive id.
        if (id <= 0) {
          logE(QStringLiteral("CatalogService: No stored provider %1 for a favourite").arg(provider));
          return settle(false);
        }
        store_.setLiveFavorite(id, entry.channel.streamId, entry.channel.name, entry.channel.streamIcon, favourite)
            .then(this, [settle](const Done&) { settle(true); }, failed);
      },
      failed);
  return finished.future();
}

// Looks up the provider's id, runs `apply` with it and then finishes through `after`, which also
// runs when the lookup fails or the worker is not ready. `apply` receives -1 for an unknown
// provider, so each caller must test for it.
Future<Done> CatalogService::applyToStoredProvider(const QString& providerName,
                                                  std::function<void(std::int64_t id)> apply,
                                                  const QString& errorPrefix) {
  Promise<Done> finished;
  // The local lists change either way; the core's flags follow when its
  // store can be reached.
  auto after = [this, finished] {
    notifyListeners();
    saveSettings(globalPrefs());
    finished.complete({});
  };
  if (!store_.workerReady()) {
    after();
    return finished.future();
  }
  store_.getProviderId(providerName)
      .then(
          this,
          [apply = std::move(apply), after](const std::int64_t& id) {
            apply(id);
            after();
          },
          [after, errorPrefix](const FutureError& e) {
            logE(errorPrefix + errorText(e));
            after();
          });
  return finished.future();
}

// The store keeps the opposite flag: `visible` false becomes hidden true.
Future<Done> CatalogService::toggleChannelVisibility(const QString& providerName, qint64 streamId, bool visible) {
  return applyToStoredProvider(
      providerName,
      [this, streamId, visible](std::int64_t id) {
        if (id == -1) return;
        store_.setItemHidden(id, streamId, !visible);
        logI(QStringLiteral("CatalogService: Updated native channel visibility for %1 (hidden: %2)")
                 .arg(streamId)
                 .arg(visible ? QStringLiteral("false") : QStringLiteral("true")));
      },
      QStringLiteral("CatalogService: Error syncing channel visibility to native: "));
}

// The store is addressed by category name, while `category` may be an id. A cached name is used if
// there is one, otherwise the text as given: "12" cached as "News" sets the flag on "News".
Future<Done> CatalogService::toggleCategoryVisibility(const QString& providerName, const QString& category,
                                                      bool visible) {
  logI(QStringLiteral("CatalogService.toggleCategoryVisibility: providerName=%1, categoryId=%2, visible=%3")
           .arg(providerName, category, visible ? QStringLiteral("true") : QStringLiteral("false")));
  return applyToStoredProvider(
      providerName,
      [this, providerName, category, visible](std::int64_t id) {
        logI(QStringLiteral("CatalogService.toggleCategoryVisibility: providerId=%1").arg(id));
        if (id == -1) return;
        const std::optional<QString> cached = getCachedCategoryName(category, providerName);
        const QString name = cached.value_or(category);
        logI(QStringLiteral("CatalogService.toggleCategoryVisibility: resolved name='%1' (cached=%2)")
                 .arg(name, cached ? QStringLiteral("true") : QStringLiteral("false")));
        // The caller does not say which kind of category it means, so the flag is set for all
        // three. Categories of the same name in live, VOD and series are therefore hidden or shown
        // together.
        for (const char* type : {"live", "vod", "series"}) {
          store_.setCategoryHidden(id, QString::fromLatin1(type), name, !visible);
        }
        logI(QStringLiteral("CatalogService: Updated native category visibility for %1 (hidden: %2)")
                 .arg(name, visible ? QStringLiteral("false") : QStringLiteral("true")));
      },
      QStringLiteral("CatalogService: Error syncing category visibility to native: "));
}

// Empty when either argument is empty or nothing is cached for the pair. It only reads the cache
// and starts no lookup, so callers need a fallback of their own.
std::optional<QString> CatalogService::getCachedCategoryName(const QString& categoryId,
                                                             const QString& providerName) const {
  if (categoryId.isEmpty() || providerName.isEmpty()) return std::nullopt;
  auto provider = category_name_cache_.find(providerName);
  if (provider == category_name_cache_.end()) return std::nullopt;
  auto name = provider->find(categoryId);
  if (name == provider->end()) return std::nullopt;
  return *name;
}

// Resolves the name to an id, fetches the filters from the API and keeps a copy in `providerData`.
// Every failure is answered with empty filters, so the caller cannot tell an error from a provider
// with nothing hidden.
Future<ProviderFilters> CatalogService::fetchFiltersForProvider(const QString& providerName) {
  CatalogApi* api = client();
  if (!store_.workerReady() || !api) return Future<ProviderFilters>::ready({});
  Promise<ProviderFilters> answer;
  auto failed = [providerName, answer](const QString& error) {
    logE(QStringLiteral("CatalogService: Failed to fetch filters for %1: %2").arg(providerName, error));
    answer.complete({});
  };
  store_.getProviderId(providerName)
      .then(
          this,
          [this, providerName, answer, failed](const std::int64_t& id) {
            // The pointer from the start of the function may be out of date after the id lookup,
            // so the API is asked for again.
            CatalogApi* now = client();
            if (id == -1 || !now) return answer.complete({});
            now->fetchFilters(ProviderId(id)).then(
                this,
                [this, providerName, answer, failed](const QJsonObject& body) {
                  try {
                    toolkit::JsonReader reader(body);
                    ProviderFilters filters;
                    for (const QJsonValue& name : reader.array({"hiddenCategories"})) {
                      if (!name.isString()) throw toolkit::JsonReadError("a hidden category is not a text");
                      filters.hiddenCategories << name.toString();
                    }
                    if (auto channels = reader.child({"hiddenChannels"})) {
                      const QJsonObject byCategory = channels->object();
                      for (auto it = byCategory.begin(); it != byCategory.end(); ++it) {
                        QList<qint64> ids;
                        // A null counts as an empty list, and the category still gets its entry.
                        // Anything else that is not an array rejects the whole answer.
                        if (!it.value().isNull()) {
                          if (!it.value().isArray()) throw toolkit::JsonReadError("hidden channels are not a list");
                          for (const QJsonValue& id : it.value().toArray()) {
                            if (!id.isDouble()) throw toolkit::JsonReadError("a hidden channel id is not a number");
                            ids << static_cast<qint64>(id.toDouble());
                          }
                        }
                        filters.hiddenChannels.insert(it.key(), ids);
                      }
                    }
                    // Reached only when the whole body has been read; an answer that throws
                    // earlier leaves the filters already held for this provider untouched.
                    providerData.hiddenCategories.insert(providerName, filters.hiddenCategories);
                    providerData.hiddenChannels.insert(providerName, filters.hiddenChannels);
                    notifyListeners();
                    answer.complete(filters);
                  } catch (...) {
                    failed(currentError());
                  }
                },
                [failed](const FutureError& e) { failed(errorText(e)); });
          },
          [failed](const FutureError& e) { failed(errorText(e)); });
  return answer.future();
}

// Stores one switch in the core when the worker is ready, and in the preferences when it is not or
// when the core refuses the value. The future completes after a refusal too.
Future<Done> CatalogService::writeSwitch(std::shared_ptr<Preferences> prefs, const QString& key, bool value) {
  if (store_.workerReady()) {
    Promise<Done> written;
    store_.setSetting(key, value ? QStringLiteral("true") : QStringLiteral("false"))
        .then(
            nullptr,
            [prefs, key, written](const Done&) {
              // The core now holds the value, so the copy in the preferences goes and the switch
              // has one home.
              if (prefs && prefs->containsKey(key)) prefs->remove(key);
              written.complete({});
            },
            [prefs, key, value, written](const FutureError& e) {
              logW(QStringLiteral("CatalogService: could not store %1 in the core: %2").arg(key, errorText(e)));
              if (prefs) prefs->setBool(key, value);
              written.complete({});
            });
    return written.future();
  }
  // With neither the worker nor preferences the value is not stored, and the future is completed
  // all the same.
  if (!prefs) return done();
  return prefs->setBool(key, value).map([](const bool&) { return Done{}; });
}

Future<Done> CatalogService::saveSettings(std::shared_ptr<Preferences> prefs) {
  auto steps = std::make_shared<std::vector<std::function<Future<Done>()>>>();
  // The values are copied now, in the order of `kSwitchKeys`; a switch flipped while the writes
  // are running is not part of this pass.
  const bool values[] = {sort_categories_, sort_channels_, sort_series_};
  for (int i = 0; i < 3; ++i) {
    const QString key = kSwitchKeys[i];
    const bool value = values[i];
    steps->push_back([this, prefs, key, value] { return writeSwitch(prefs, key, value); });
  }
  Promise<Done> finished;
  Promise<Done> written;
  runInOrder(steps, 0, written);
  written.future().then(nullptr, [this, prefs, finished](const Done&) {
    if (prefs && store_.workerReady()) {
      for (const char* key : {"sort_categories", "sort_channels", "sort_series", "hidden_categories",
                              "hidden_channels"}) {
        if (prefs->containsKey(QString::fromLatin1(key))) prefs->remove(QString::fromLatin1(key));
      }
    }
    finished.complete({});
  });
  return finished.future();
}

// Does nothing when the value is unchanged, which avoids a needless write and refresh. Otherwise
// the member is set before anyone is notified, so listeners read the new value; the write runs on
// its own and is not waited for.
void CatalogService::setSortChannels(bool value) {
  if (value == sort_channels_) return;
  sort_channels_ = value;
  writeSwitch(globalPrefs(), QStringLiteral("sort_channels"), value);
  if (CatalogBootstrap* bootstrap = hooks_.bootstrap ? hooks_.bootstrap() : nullptr)
    bootstrap->notifyChannelUpdate(QStringLiteral("all"));
  notifyListeners();
}

// Follows `setSortChannels`, except that the category update is announced only once the summaries
// have been loaded again. The listeners of this service are told without waiting for that.
void CatalogService::setSortCategories(bool value) {
  if (value == sort_categories_) return;
  sort_categories_ = value;
  writeSwitch(globalPrefs(), QStringLiteral("sort_categories"), value);
  if (CatalogBootstrap* bootstrap = hooks_.bootstrap ? hooks_.bootstrap() : nullptr) {
    // The bootstrap may be destroyed before the summaries arrive; the guard is then null and the
    // update is skipped.
    QPointer<CatalogBootstrap> guard(bootstrap);
    bootstrap->preloadCatalogSummaries().then(bootstrap, [guard](const int&) {
      if (guard) guard->notifyCategoryUpdate(QStringLiteral("all"));
    });
  }
  notifyListeners();
}

// Stops the pending retry and cuts all connections from this object's signals, so listeners hear
// nothing more from it.
void CatalogService::dispose() {
  retry_timer_.cancel();
  disconnect();
}

// Free functions from here on: they take the preferences from the service where needed, so callers
// deal only with the service itself.
Future<ProviderSaveResult> saveProviderDetails(CatalogService& service, const QStringList& removedNames) {
  return service.saveProviders(service.preferences(), removedNames);
}

Future<ProviderSaveResult> saveChangedProviders(CatalogService& service, const std::vector<ProviderDetails>& changed,
                                                const QStringList& removedNames) {
  return service.saveChangedProviders(changed, removedNames);
}

// Unlike the method of the same name, this one insists on loaded preferences and returns a failed
// future without them, before anything is deleted.
Future<Done> deleteProvider(CatalogService& service, const QString& name) {
  std::shared_ptr<Preferences> prefs = service.preferences();
  if (!prefs) {
    const QString error = QStringLiteral("preferences are not loaded");
    logE(QStringLiteral("deleteProvider: Error deleting provider %1: %2\n").arg(name, error));
    return Future<Done>::failed(FutureError{FutureError::Kind::Failed, error.toStdString()});
  }
  // The service may be gone by the time the deletion is answered, so the callback reaches the
  // progressive notifier only through this guard.
  QPointer<CatalogService> guard(&service);
  return service.deleteProvider(prefs, name).map([guard, name](const Done&) {
    if (guard) {
      if (ProgressiveUINotifier* progressive = guard->progressive()) progressive->removeProvider(name);
    }
    return Done{};
  });
}

}  // namespace app::catalog

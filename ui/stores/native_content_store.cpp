/*
 * Gives the window small pieces of catalogue work by one of two routes. Each data call first asks
 * whether the worker is running and, if so, sends it an action with named arguments and converts
 * the QVariant answer. Otherwise it passes the thread guard, needs an open store and calls that
 * store directly, with exceptions logged and replaced by a fallback. Direct results are wrapped in
 * finished futures, so callers handle both routes alike. The direct route works only after open
 * has succeeded.
 */
#include "stores/native_content_store.h"

#include "worker/native_worker.h"
#include "stores/holder_open.h"
#include "stores/native_epg_store.h"
#include "utils/db_paths.h"
#include "window_context/window_context.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/native_text.h"

namespace app {
namespace {

using zenthra::VykLogLevel;

const QString kTag = QStringLiteral("[NativeContentStore] ");
// One marker serves all instances in the process, so marking a thread once applies to the holder
// of each window.
MainThreadMarker g_marker("[NativeContentStore] ", "; route via catalog isolate");

holders::OpenTexts openTexts() {
  holders::OpenTexts texts;
  texts.tag = kTag;
  texts.migrationLine = QStringLiteral("Database migration check. Running in background isolate to prevent UI lock...");
  texts.migrationDoneLine = QStringLiteral("Background migration check completed in ");
  texts.invalidLine = QStringLiteral("Invalid database detected. Recreating: ");
  texts.invalidLevel = VykLogLevel::error;
  return texts;
}

// Wraps a value that is already known, for the paths that have nothing to wait for.
template <typename T>
toolkit::Future<T> ready(T value) {
  return toolkit::Future<T>::ready(std::move(value));
}

}  // namespace

NativeContentStore::NativeContentStore(toolkit::WindowContext& context)
    : NativeContentStore(NativeWorker::instance(context)) {}

NativeContentStore::NativeContentStore(NativeWorker& worker) : worker_(worker) {}

NativeContentStore& NativeContentStore::instance(toolkit::WindowContext& context) {
  return context.service<NativeContentStore>();
}

void NativeContentStore::setMainIsolate() { g_marker.set(); }
bool NativeContentStore::_isMainIsolate() { return g_marker.isMain(); }
bool NativeContentStore::_guardMainIsolate(const QString& operation, bool allowOnMain) const {
  return g_marker.guard(operation, allowOnMain);
}

// Asked anew on each call, so the route can change between two calls when the worker starts or
// stops.
bool NativeContentStore::viaWorker() const { return worker_.isRunning(); }

toolkit::Future<bool> NativeContentStore::open(const std::optional<QString>& path) {
  // Once open, the holder stays on its file: a different path passed now, or during a running
  // open, is ignored.
  if (store) return ready(true);
  if (opening_) return *opening_;
  // Checked before dbPath is touched, so a missing core leaves the remembered path as it was.
  if (!zenthra::NativeCatalogParser::instance().available()) return ready(false);
  // The argument wins, then the remembered path, then the default; blank counts as absent. With "
  // " passed and no dbPath set, the file is catalog_native_v2.sqlite in the support folder.
  const QString chosen = holders::nonBlank(path).value_or(
      holders::nonBlank(dbPath).value_or(applicationSupportDir() + QStringLiteral("/catalog_native_v2.sqlite")));
  // Remembered before the outcome is known, so a retry without a path after a failure goes to the
  // same file.
  dbPath = chosen;
  // The thread is tested here because the work itself runs elsewhere; the answer only decides
  // whether the migration lines are logged.
  return holders::openHolder(this, store, opening_, chosen, _isMainIsolate(), true, openTexts());
}

toolkit::Future<QVariantMap> NativeContentStore::getEpgDataCoverage(NativeEpgStore& epg) {
  if (viaWorker()) {
    // The worker route does not use the epg argument. An answer that is no map turns into an empty
    // one.
    return worker_.execute(NativeWorkerAction::contentGetEpgDataCoverage).map([](const QVariant& answer) {
      return answer.toMap();
    });
  }
  // The guard is evaluated first, so a refused call is logged even when no store is open. This
  // query reads from two databases and therefore needs both stores.
  if (!_guardMainIsolate(QStringLiteral("getEpgDataCoverage")) || !store || !epg.store) return ready(QVariantMap());
  return ready(holders::safeCall(
      kTag, QStringLiteral("getEpgDataCoverage"),
      [&] { return store->getEpgDataCoverage(*epg.store).toVariantMap(); }, QVariantMap()));
}

void NativeContentStore::syncProviders(const QString& providersJson) {
  if (viaWorker()) {
    worker_.execute(NativeWorkerAction::contentSyncProviders, {{QStringLiteral("json"), providersJson}});
    return;
  }
  if (!_guardMainIsolate(QStringLiteral("syncProviders")) || !store) return;
  // safeCall has to return a value, so the comma expression adds true to a call whose own result
  // is not used. Decoding happens inside the lambda, so an exception caused by the JSON is logged
  // like one from the store.
  holders::safeCall(kTag, QStringLiteral("syncProviders"),
                    [&] { return (store->syncProviders(zenthra::decodeArray(providersJson)), true); }, false);
}

toolkit::Future<QVariantList> NativeContentStore::listProviders() {
  if (viaWorker()) {
    // An answer that can't be read as a list becomes an empty list, the same value the direct
    // route gives when it is unavailable.
    return worker_.execute(NativeWorkerAction::contentListProviders).map([](const QVariant& answer) {
      return answer.toList();
    });
  }
  if (!_guardMainIsolate(QStringLiteral("listProviders")) || !store) return ready(QVariantList());
  return ready(holders::safeCall(
      kTag, QStringLiteral("listProviders"), [&] { return store->listProviders().toVariantList(); }, QVariantList()));
}

void NativeContentStore::pruneProvider(int64_t providerId) {
  if (viaWorker()) {
    // The id is stored explicitly as qint64, since int64_t may be a different integer type on some
    // platforms and QVariant tells them apart.
    worker_.execute(NativeWorkerAction::contentPruneProvider,
                    {{QStringLiteral("providerId"), QVariant::fromValue<qint64>(providerId)}});
    return;
  }
  if (!_guardMainIsolate(QStringLiteral("pruneProvider")) || !store) return;
  holders::safeCall(kTag, QStringLiteral("pruneProvider"), [&] { return (store->pruneProvider(providerId), true); },
                    false);
}

toolkit::Future<int64_t> NativeContentStore::getProviderId(const QString& providerName) {
  if (viaWorker()) {
    return worker_.execute(NativeWorkerAction::contentGetProviderId, {{QStringLiteral("providerName"), providerName}})
        .map([](const QVariant& answer) -> int64_t { return answer.toLongLong(); });
  }
  // The type is spelled out because a bare -1 would make this a future of int.
  if (!_guardMainIsolate(QStringLiteral("getProviderId")) || !store) return ready<int64_t>(-1);
  // The core's own lookup binds the name as a parameter; ids start at 1, so
  // its "none" (0 or below) is the -1 of this member.
  return ready(holders::safeCall(
      kTag, QStringLiteral("getProviderId"),
      [&]() -> int64_t {
        const int64_t id = store->getProviderId(providerName);
        return id > 0 ? id : -1;
      },
      int64_t{-1}));
}

void NativeContentStore::setItemHidden(int64_t providerId, int64_t streamId, bool hidden) {
  // Both routes use this fixed table name, so the method hides or shows channels and no other kind
  // of item.
  const QString table = QStringLiteral("channels");
  if (viaWorker()) {
    worker_.execute(NativeWorkerAction::contentSetItemHidden,
                    {{QStringLiteral("table"), table},
                     {QStringLiteral("providerId"), QVariant::fromValue<qint64>(providerId)},
                     {QStringLiteral("streamId"), QVariant::fromValue<qint64>(streamId)},
                     {QStringLiteral("hidden"), hidden}});
    return;
  }
  if (!_guardMainIsolate(QStringLiteral("setItemHidden")) || !store) return;
  holders::safeCall(kTag, QStringLiteral("setItemHidden"),
                    [&] { return (store->setItemHidden(table, providerId, streamId, hidden), true); }, false);
}

// The category is identified by provider, type and name together, and both routes pass the three
// on unchanged.
void NativeContentStore::setCategoryHidden(int64_t providerId, const QString& type, const QString& name, bool hidden) {
  if (viaWorker()) {
    worker_.execute(NativeWorkerAction::contentSetCategoryHidden,
                    {{QStringLiteral("providerId"), QVariant::fromValue<qint64>(providerId)},
                     {QStringLiteral("type"), type},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("hidden"), hidden}});
    return;
  }
  if (!_guardMainIsolate(QStringLiteral("setCategoryHidden")) || !store) return;
  holders::safeCall(kTag, QStringLiteral("setCategoryHidden"),
                    [&] { return (store->setCategoryHidden(providerId, type, name, hidden), true); }, false);
}

toolkit::Future<std::optional<QString>> NativeContentStore::findSeriesIdByName(int64_t providerId,
                                                                             const QString& name) {
  if (viaWorker()) {
    return worker_
        .execute(NativeWorkerAction::contentFindSeriesIdByName,
                 {{QStringLiteral("providerId"), QVariant::fromValue<qint64>(providerId)},
                  {QStringLiteral("name"), name}})
        .map([](const QVariant& answer) -> std::optional<QString> {
          // The type is checked before converting, because toString would turn an invalid answer
          // into an empty string and a number into its digits, and either would look like a found
          // id.
          if (answer.typeId() != QMetaType::QString) return std::nullopt;
          return answer.toString();
        });
  }
  // Refused, not open and failed calls give the same empty optional as a series that was not
  // found; the log alone tells a refusal or failure apart.
  if (!_guardMainIsolate(QStringLiteral("findSeriesIdByName")) || !store) return ready(std::optional<QString>());
  return ready(holders::safeCall(
      kTag, QStringLiteral("findSeriesIdByName"), [&] { return store->findSeriesIdByName(providerId, name); },
      std::optional<QString>()));
}

}  // namespace app

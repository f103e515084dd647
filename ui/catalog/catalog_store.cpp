/*
 * Forwards catalogue store requests to one of two per-window objects. Provider lists, live
 * favourites, settings and guide coverage go to NativeWorker as an action with a named parameter
 * map, and the QVariant answer is converted in a map step on the future. Provider ids, pruning and
 * hidden flags go straight to NativeContentStore. Neither object is kept: each call looks it up
 * through the stored context reference, so the context must outlive this store.
 */
#include "catalog/catalog_store.h"

#include "worker/native_worker.h"
#include "stores/native_content_store.h"
#include "window_context/window_context.h"

namespace app::catalog {

using toolkit::Done;
using toolkit::Future;

WorkerCatalogStore::WorkerCatalogStore(toolkit::WindowContext& context) : context_(context) {}

bool WorkerCatalogStore::workerReady() const {
  NativeWorker& worker = NativeWorker::instance(context_);
  // The stores are asked about only once the worker runs, as && stops at the first false.
  return worker.isRunning() && worker.storesReady();
}

Future<QVariantList> WorkerCatalogStore::listProviders() {
  return NativeWorker::instance(context_).execute(NativeWorkerAction::contentListProviders).map([](const QVariant& v) {
    // toList yields an empty list for a variant that holds no list, so the conversion itself does
    // not fail.
    return v.toList();
  });
}

Future<Done> WorkerCatalogStore::syncProviders(const QString& providersJson) {
  return NativeWorker::instance(context_)
      .execute(NativeWorkerAction::contentSyncProviders, {{QStringLiteral("json"), providersJson}})
      .map([](const QVariant&) { return Done{}; });
}

Future<std::int64_t> WorkerCatalogStore::getProviderId(const QString& name) {
  return NativeContentStore::instance(context_).getProviderId(name);
}

void WorkerCatalogStore::pruneProvider(std::int64_t providerId) {
  NativeContentStore::instance(context_).pruneProvider(providerId);
}

void WorkerCatalogStore::setItemHidden(std::int64_t providerId, std::int64_t streamId, bool hidden) {
  NativeContentStore::instance(context_).setItemHidden(providerId, streamId, hidden);
}

void WorkerCatalogStore::setCategoryHidden(std::int64_t providerId, const QString& type, const QString& name,
                                           bool hidden) {
  NativeContentStore::instance(context_).setCategoryHidden(providerId, type, name, hidden);
}

Future<QVariantList> WorkerCatalogStore::getLiveFavorites() {
  return NativeWorker::instance(context_)
      .execute(NativeWorkerAction::contentGetFavorites, {{QStringLiteral("type"), QStringLiteral("live")}})
      .map([](const QVariant& v) { return v.toList(); });
}

Future<Done> WorkerCatalogStore::setLiveFavorite(std::int64_t providerId, std::int64_t streamId, const QString& name,
                                                 const QString& logo, bool favourite) {
  // These three keys identify a favourite for adding and removing alike. std::int64_t and qint64
  // can be different C++ types (long and long long on 64-bit Linux), so the ids are wrapped
  // explicitly as qint64.
  QVariantMap params{{QStringLiteral("providerId"), QVariant::fromValue<qint64>(providerId)},
                     {QStringLiteral("type"), QStringLiteral("live")},
                     {QStringLiteral("streamId"), QVariant::fromValue<qint64>(streamId)}};
  // Only adding carries the display data: favourite = true sends five keys with
  // contentAddFavorite, false sends three with contentRemoveFavorite.
  if (favourite) {
    params.insert(QStringLiteral("name"), name);
    params.insert(QStringLiteral("logo"), logo);
  }
  return NativeWorker::instance(context_)
      .execute(favourite ? NativeWorkerAction::contentAddFavorite : NativeWorkerAction::contentRemoveFavorite, params)
      .map([](const QVariant&) { return Done{}; });
}

Future<bool> WorkerCatalogStore::getBoolSetting(const QString& key, bool fallback) {
  // The fallback travels with the request as "defaultValue"; it is not applied here when the
  // future fails.
  return NativeWorker::instance(context_)
      .execute(NativeWorkerAction::settingsGetBool, {{QStringLiteral("key"), key}, {QStringLiteral("defaultValue"), fallback}})
      .map([](const QVariant& v) { return v.toBool(); });
}

Future<Done> WorkerCatalogStore::setSetting(const QString& key, const QString& value) {
  return NativeWorker::instance(context_)
      .execute(NativeWorkerAction::settingsSet, {{QStringLiteral("key"), key}, {QStringLiteral("value"), value}})
      .map([](const QVariant&) { return Done{}; });
}

Future<QJsonObject> WorkerCatalogStore::epgCoverage() {
  return NativeWorker::instance(context_).execute(NativeWorkerAction::contentGetEpgDataCoverage).map(
      [](const QVariant& v) { return QJsonObject::fromVariantMap(v.toMap()); });
}

}  // namespace app::catalog

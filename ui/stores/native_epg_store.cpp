/*
 * Keeps a window's own handle on the guide database and opens it at most once at a time through
 * the shared holder code. A successful open fills `store`, which the direct calls need. Pruning
 * prefers a running worker and falls back to the handle, while the meta map is read from the
 * handle alone. One marker serves all holders of this type and refuses direct work on the thread
 * it marks.
 */
#include "stores/native_epg_store.h"

#include "worker/native_worker.h"
#include "stores/holder_open.h"
#include "utils/db_paths.h"
#include "window_context/window_context.h"
#include "zenthra/native_catalog_parser.h"

namespace app {
namespace {

using zenthra::VykLogLevel;

const QString kTag = QStringLiteral("[NativeEpgStore] ");
MainThreadMarker g_marker("[NativeEpgStore] ", "; route via EPG isolate");

holders::OpenTexts openTexts() {
  holders::OpenTexts texts;
  texts.tag = kTag;
  texts.migrationLine = QStringLiteral("Database migration required (v2). Running in background isolate to prevent UI lock...");
  texts.migrationDoneLine = QStringLiteral("Background migration completed in ");
  texts.invalidLine = QStringLiteral("Invalid database detected. Recreating: ");
  texts.invalidLevel = VykLogLevel::error;
  return texts;
}

}  // namespace

NativeEpgStore::NativeEpgStore(toolkit::WindowContext& context) : NativeEpgStore(NativeWorker::instance(context)) {}

NativeEpgStore::NativeEpgStore(NativeWorker& worker) : worker_(worker) {}

NativeEpgStore& NativeEpgStore::instance(toolkit::WindowContext& context) { return context.service<NativeEpgStore>(); }

void NativeEpgStore::setMainIsolate() { g_marker.set(); }
bool NativeEpgStore::_isMainIsolate() { return g_marker.isMain(); }
bool NativeEpgStore::_guardMainIsolate(const QString& operation, bool allowOnMain) const {
  return g_marker.guard(operation, allowOnMain);
}

// The path travels through dbPath, which open() reads in place of its default.
toolkit::Future<bool> NativeEpgStore::openWithPath(const QString& path) {
  dbPath = path;
  return open();
}

toolkit::Future<bool> NativeEpgStore::open() {
  if (store) return toolkit::Future<bool>::ready(true);
  // An open under way is shared: the second caller gets the same future, not a second attempt.
  if (opening_) return *opening_;
  if (!zenthra::NativeCatalogParser::instance().available()) return toolkit::Future<bool>::ready(false);
  const QString chosen = dbPath.value_or(applicationSupportDir() + QStringLiteral("/epg_native_v2.sqlite"));
  dbPath = chosen;
  // `true` hands the file to the encryption migration, which is why openTexts() supplies migration
  // lines here.
  return holders::openHolder(this, store, opening_, chosen, _isMainIsolate(), true, openTexts());
}

int32_t NativeEpgStore::prune() {
  if (worker_.isRunning()) {
    worker_.execute(NativeWorkerAction::epgPrune, {{QStringLiteral("beforeSec"), QVariant::fromValue<qint64>(0)}});
    return 0;
  }
  // The guard comes before the null test, so a refused call is logged even when nothing is open.
  if (!_guardMainIsolate(QStringLiteral("prune")) || !store) return 0;
  return holders::safeCall(kTag, QStringLiteral("prune"), [&] { return store->prune(0); }, int32_t{0});
}

std::optional<QJsonObject> NativeEpgStore::getMeta() {
  // No worker branch here: on the marked thread the answer is null even while the worker runs.
  if (!_guardMainIsolate(QStringLiteral("getMeta")) || !store) return std::nullopt;
  return holders::safeCall(
      kTag, QStringLiteral("getMeta"), [&]() -> std::optional<QJsonObject> { return store->getMeta(); },
      std::optional<QJsonObject>());
}

}  // namespace app

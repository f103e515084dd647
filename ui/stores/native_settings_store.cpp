/*
 * Reads and writes settings either through the running worker or through the window's own database
 * handle. Every getter and setter hands route() an action with its payload for the worker, a
 * lambda for the direct call and a value for when neither way is open. The direct way needs an
 * earlier successful open(); the worker way does not look at `store` at all.
 */
#include "stores/native_settings_store.h"

#include "worker/native_worker.h"
#include "stores/holder_open.h"
#include "utils/db_paths.h"
#include "window_context/window_context.h"
#include "zenthra/native_catalog_parser.h"

namespace app {
namespace {

using toolkit::Done;
using zenthra::VykLogLevel;

const QString kTag = QStringLiteral("[NativeSettingsStore] ");
MainThreadMarker g_marker("[NativeSettingsStore] ", "; route via NativeWorker");

holders::OpenTexts openTexts() {
  holders::OpenTexts texts;
  texts.tag = kTag;
  texts.invalidLine = QStringLiteral("Invalid database detected. Recreating: ");
  texts.invalidLevel = VykLogLevel::warn;
  return texts;
}

// int64_t is `long` on some platforms and qint64 is `long long`; naming qint64 gives the variant
// one Qt type on all of them.
QVariant integer(int64_t value) { return QVariant::fromValue<qint64>(value); }

}  // namespace

NativeSettingsStore::NativeSettingsStore(toolkit::WindowContext& context)
    : NativeSettingsStore(NativeWorker::instance(context)) {}

NativeSettingsStore::NativeSettingsStore(NativeWorker& worker) : worker_(worker) {}

NativeSettingsStore& NativeSettingsStore::instance(toolkit::WindowContext& context) {
  return context.service<NativeSettingsStore>();
}

void NativeSettingsStore::setMainIsolate() { g_marker.set(); }
bool NativeSettingsStore::_isMainIsolate() { return g_marker.isMain(); }
bool NativeSettingsStore::_guardMainIsolate(const QString& operation, bool allowOnMain) const {
  return g_marker.guard(operation, allowOnMain);
}

toolkit::Future<bool> NativeSettingsStore::open(const std::optional<QString>& path) {
  // Once a store is open, or an open is under way, the path argument is ignored and dbPath stays
  // as it was.
  if (store) return toolkit::Future<bool>::ready(true);
  if (opening_) return *opening_;
  if (!zenthra::NativeCatalogParser::instance().available()) return toolkit::Future<bool>::ready(false);
  // Blank paths count as absent: open("  ") with dbPath "a.sqlite" opens a.sqlite, and with no
  // dbPath either the default file is taken.
  const QString chosen = holders::nonBlank(path).value_or(holders::nonBlank(dbPath).value_or(
      applicationSupportDir() + QStringLiteral("/native/settings_native_v2.sqlite")));
  dbPath = chosen;
  // The settings database is plain SQLite (the core never keys it): it is
  // not handed to the encryption migration, which would make it unreadable.
  return holders::openHolder(this, store, opening_, chosen, _isMainIsolate(), false, openTexts());
}

// Defined here and not in the header, so only this file's methods can use it. `direct` runs before
// route returns, which lets its lambdas capture key and value by reference; `read` may run later
// and so captures nothing.
template <typename T, typename Direct, typename Read>
toolkit::Future<T> NativeSettingsStore::route(const char* operation, NativeWorkerAction action,
                                              NativeWorkerPayload payload, T unavailable, Direct direct, Read read) {
  // A running worker is asked first, without the guard, so this way also works on the marked
  // thread.
  if (worker_.isRunning()) return worker_.execute(action, std::move(payload)).map(read);
  if (!_guardMainIsolate(QLatin1String(operation)) || !store) return toolkit::Future<T>::ready(std::move(unavailable));
  // A std::exception from the store becomes a failed future, so the caller handles both ways
  // alike.
  try {
    return toolkit::Future<T>::ready(direct());
  } catch (const std::exception& error) {
    return toolkit::Future<T>::failed(toolkit::FutureError{toolkit::FutureError::Kind::Failed, error.what()});
  }
}

// The default goes three ways: to the worker, to the store, and back to the caller when the call
// is refused.
toolkit::Future<QString> NativeSettingsStore::get(const QString& key, const QString& defaultValue) {
  return route<QString>(
      "get", NativeWorkerAction::settingsGet, {{QStringLiteral("key"), key}, {QStringLiteral("defaultValue"), defaultValue}},
      defaultValue, [&] { return store->get(key, defaultValue); }, [](const QVariant& v) { return v.toString(); });
}

toolkit::Future<int64_t> NativeSettingsStore::getInt(const QString& key, int64_t defaultValue) {
  return route<int64_t>(
      "getInt", NativeWorkerAction::settingsGetInt,
      {{QStringLiteral("key"), key}, {QStringLiteral("defaultValue"), integer(defaultValue)}}, defaultValue,
      [&] { return store->getInt(key, defaultValue); }, [](const QVariant& v) -> int64_t { return v.toLongLong(); });
}

toolkit::Future<bool> NativeSettingsStore::getBool(const QString& key, bool defaultValue) {
  return route<bool>(
      "getBool", NativeWorkerAction::settingsGetBool,
      {{QStringLiteral("key"), key}, {QStringLiteral("defaultValue"), defaultValue}}, defaultValue,
      [&] { return store->getBool(key, defaultValue); }, [](const QVariant& v) { return v.toBool(); });
}

toolkit::Future<Done> NativeSettingsStore::set(const QString& key, const QString& value) {
  // The comma expression gives the value-less store call a Done result, so that writes fit the
  // same template as reads.
  return route<Done>(
      "set", NativeWorkerAction::settingsSet, {{QStringLiteral("key"), key}, {QStringLiteral("value"), value}}, Done{},
      [&] { return (store->set(key, value), Done{}); }, [](const QVariant&) { return Done{}; });
}

toolkit::Future<Done> NativeSettingsStore::setInt(const QString& key, int64_t value) {
  return route<Done>(
      "setInt", NativeWorkerAction::settingsSetInt, {{QStringLiteral("key"), key}, {QStringLiteral("value"), integer(value)}},
      Done{}, [&] { return (store->setInt(key, value), Done{}); }, [](const QVariant&) { return Done{}; });
}

toolkit::Future<Done> NativeSettingsStore::setBool(const QString& key, bool value) {
  return route<Done>(
      "setBool", NativeWorkerAction::settingsSetBool, {{QStringLiteral("key"), key}, {QStringLiteral("value"), value}},
      Done{}, [&] { return (store->setBool(key, value), Done{}); }, [](const QVariant&) { return Done{}; });
}

}  // namespace app

/*
 * Turns each typed settings call into one worker request and converts the QVariant in the reply
 * back to the caller's type. Nothing is cached here, so each read asks the worker. The default
 * travels with the request and is not applied on this side.
 */
#include "services/worker_settings_database.h"

#include "worker/native_worker.h"

namespace app {
namespace {

// Drops the reply's value, because a writer needs to know just that the request finished.
toolkit::Future<toolkit::Done> asDone(const toolkit::Future<QVariant>& reply) {
  return reply.map([](const QVariant&) { return toolkit::Done{}; });
}

}  // namespace

// Both conditions are needed: a running worker may not have its stores open yet.
bool WorkerSettingsDatabase::isUsable() const { return worker_.isRunning() && worker_.storesReady(); }

toolkit::Future<QString> WorkerSettingsDatabase::get(const QString& key, const QString& defaultValue) {
  return worker_.execute(NativeWorkerAction::settingsGet, {{"key", key}, {"defaultValue", defaultValue}})
      .map([](const QVariant& value) { return value.toString(); });
}

toolkit::Future<std::int64_t> WorkerSettingsDatabase::getInt(const QString& key, std::int64_t defaultValue) {
  // The cast to qint64 picks QVariant's 64-bit constructor, since std::int64_t can be a different
  // type, long, on some platforms. A reply that cannot be converted reads as 0.
  return worker_.execute(NativeWorkerAction::settingsGetInt, {{"key", key}, {"defaultValue", qint64(defaultValue)}})
      .map([](const QVariant& value) { return static_cast<std::int64_t>(value.toLongLong()); });
}

toolkit::Future<bool> WorkerSettingsDatabase::getBool(const QString& key, bool defaultValue) {
  return worker_.execute(NativeWorkerAction::settingsGetBool, {{"key", key}, {"defaultValue", defaultValue}})
      .map([](const QVariant& value) { return value.toBool(); });
}

toolkit::Future<toolkit::Done> WorkerSettingsDatabase::set(const QString& key, const QString& value) {
  return asDone(worker_.execute(NativeWorkerAction::settingsSet, {{"key", key}, {"value", value}}));
}

toolkit::Future<toolkit::Done> WorkerSettingsDatabase::setInt(const QString& key, std::int64_t value) {
  return asDone(worker_.execute(NativeWorkerAction::settingsSetInt, {{"key", key}, {"value", qint64(value)}}));
}

toolkit::Future<toolkit::Done> WorkerSettingsDatabase::setBool(const QString& key, bool value) {
  return asDone(worker_.execute(NativeWorkerAction::settingsSetBool, {{"key", key}, {"value", value}}));
}

}  // namespace app

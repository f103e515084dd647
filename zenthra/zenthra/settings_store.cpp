/*
 * Reads and writes typed settings by key through the core's table, using the handle kept by
 * StoreFacade. Each access asks handle() first, so a closed store raises StateError before any
 * text is converted. Key and value texts are locals, which keeps their bytes valid until the core
 * call has returned.
 */
#include "zenthra/settings_store.h"

#include "zenthra/native_text.h"
#include "zenthra/zenthra.h"

namespace zenthra {
namespace {
const VykApi& api() { return Zenthra::bindings().table(); }
}  // namespace

// The comma expression readies the core before the open. The base is built ahead of the
// constructor body, so a call placed there would come too late.
SettingsStore::SettingsStore(const QString& path)
    : StoreFacade((Zenthra::ensureInitialized(), openStoreHandle(api().catalog_settings_open, path,
                                                             QStringLiteral("Failed to open settings database: "))),
              QStringLiteral("SettingsStore has been closed"), [](void* h) { api().catalog_settings_close(h); }) {}

QString SettingsStore::get(const QString& key, const QString& defaultValue) {
  void* h = handle();
  NativeText k(key), d(defaultValue);
  // The default serves twice: it is handed to the core, and it is used again here when the answer
  // is null, so get("lang", "en") then gives "en".
  return takeHeapText(api().catalog_settings_get(h, k.get(), d.get())).value_or(defaultValue);
}

int64_t SettingsStore::getInt(const QString& key, int64_t defaultValue) {
  void* h = handle();
  NativeText k(key);
  return api().catalog_settings_get_int(h, k.get(), defaultValue);
}

bool SettingsStore::getBool(const QString& key, bool defaultValue) {
  void* h = handle();
  NativeText k(key);
  return api().catalog_settings_get_bool(h, k.get(), defaultValue);
}

void SettingsStore::set(const QString& key, const QString& value) {
  void* h = handle();
  NativeText k(key), v(value);
  api().catalog_settings_set(h, k.get(), v.get());
}

void SettingsStore::setInt(const QString& key, int64_t value) {
  void* h = handle();
  NativeText k(key);
  api().catalog_settings_set_int(h, k.get(), value);
}

void SettingsStore::setBool(const QString& key, bool value) {
  void* h = handle();
  NativeText k(key);
  api().catalog_settings_set_bool(h, k.get(), value);
}

QString SettingsStore::getAllJson() {
  return takeHeapText(api().catalog_settings_get_all_json(handle())).value_or(QStringLiteral("{}"));
}

}  // namespace zenthra

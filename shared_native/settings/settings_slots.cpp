// Table functions of the settings store. They report only through their
// results and leave the thread's last error alone.
#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"
#include "settings/settings_store.h"

using catalog::settings::SettingsStore;
using vyk::api::quiet;
using vyk::api::quiet_void;

namespace {
// The cast checks nothing: the pointer has to come from catalog_settings_open and must not have
// been closed.
SettingsStore* as_store(void* settings) { return static_cast<SettingsStore*>(settings); }
}  // namespace

extern "C" void* catalog_settings_open(const char* db_path) {
  if (!db_path) return nullptr;
  // A file that cannot be opened still yields a handle, since the constructor logs the failure and
  // returns instead of throwing.
  return quiet<void*>(nullptr, [&]() -> void* { return new SettingsStore(db_path); });
}

extern "C" void catalog_settings_close(void* settings) {
  if (!settings) return;
  quiet_void([&] { delete as_store(settings); });
}

extern "C" void catalog_settings_set(void* settings, const char* key, const char* value) {
  // A null value is dropped rather than stored as empty, so an existing row keeps its value.
  if (!settings || !key || !value) return;
  quiet_void([&] { as_store(settings)->set(key, value); });
}

extern "C" void catalog_settings_set_int(void* settings, const char* key, int64_t value) {
  if (!settings || !key) return;
  quiet_void([&] { as_store(settings)->set_int(key, value); });
}

extern "C" void catalog_settings_set_bool(void* settings, const char* key, bool value) {
  if (!settings || !key) return;
  quiet_void([&] { as_store(settings)->set_bool(key, value); });
}

extern "C" char* catalog_settings_get(void* settings, const char* key, const char* default_value) {
  // A null default turns into empty text, because a std::string must not be built from a null
  // pointer.
  const char* fallback = default_value ? default_value : "";
  if (!settings || !key) return vyk::api::copy_to_c_string(fallback);
  // Written out instead of using quiet, whose fallback would have to be allocated beforehand and
  // would be left over on success. On each path the caller gets its own copy, to be freed with
  // zenthra_free_string.
  try {
    return vyk::api::copy_to_c_string(as_store(settings)->get(key, fallback));
  } catch (...) {
    return vyk::api::copy_to_c_string(fallback);
  }
}

extern "C" int64_t catalog_settings_get_int(void* settings, const char* key, int64_t default_value) {
  if (!settings || !key) return default_value;
  return quiet<int64_t>(default_value, [&] { return as_store(settings)->get_int(key, default_value); });
}

extern "C" bool catalog_settings_get_bool(void* settings, const char* key, bool default_value) {
  if (!settings || !key) return default_value;
  return quiet<bool>(default_value, [&] { return as_store(settings)->get_bool(key, default_value); });
}

extern "C" char* catalog_settings_get_all_json(void* settings) {
  if (!settings) return nullptr;
  // A store that is not open gives "{}" here; null is the answer to a null handle.
  return quiet<char*>(nullptr, [&] { return vyk::api::copy_to_c_string(as_store(settings)->get_all_json()); });
}

// Table functions of the sync engine (slots 173 to 178). The handle is the
// SyncEngine that slot 173 made over stores the caller keeps open; the
// caller owns it until slot 174.
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"
#include "sync/sync_engine.h"

using catalog::sync::ProgressCallback;
using catalog::sync::SyncEngine;
using catalog::sync::SyncProgress;
using vyk::api::quiet_void;
using vyk::api::reporting;
using vyk::api::reporting_void;

namespace {

SyncEngine* as_engine(void* sync) { return static_cast<SyncEngine*>(sync); }

// Borrows an object the caller owns: the engine never frees it.
template <typename T>
std::shared_ptr<T> borrowed(void* object) {
  // The deleter does nothing, so the last shared_ptr to go leaves the object alone. The caller
  // must keep it alive for as long as the engine.
  return std::shared_ptr<T>(static_cast<T*>(object), [](T*) {});
}

ProgressCallback to_progress_function(catalog_sync_progress_callback callback, void* user_data) {
  // An empty function, not one that wraps null, so that report() sees there is no listener and
  // stops early.
  if (!callback) return {};
  return [callback, user_data](const SyncProgress& record) {
    CatalogSyncProgress out;
    // The two text pointers refer to the record's own strings and hold only during the call. A
    // callback that keeps the text must copy it.
    out.provider_name = record.provider_name.c_str();
    out.stage = static_cast<int32_t>(record.stage);
    out.total = record.total;
    out.current = record.current;
    out.fraction = record.fraction;
    out.message = record.message.c_str();
    callback(&out, user_data);
  };
}

}  // namespace

// The content store, cache and settings are required; epg may be null, which gives an engine
// without a guide store. The client is made here and owned by the engine, while the cache under it
// is borrowed.
extern "C" void* catalog_sync_create(void* content, void* epg, void* cache, void* settings) {
  return reporting<void*>(nullptr, [&]() -> void* {
    if (!content || !cache || !settings) {
      vyk::api::set_last_error("Stores are null");
      return nullptr;
    }
    auto client = std::make_shared<catalog::http::HttpClient>(borrowed<catalog::http::HttpCache>(cache));
    return new SyncEngine(borrowed<catalog::content::ContentStore>(content),
                          epg ? borrowed<catalog::epg::EpgStore>(epg) : nullptr, std::move(client),
                          borrowed<catalog::settings::SettingsStore>(settings), true);
  });
}

extern "C" void catalog_sync_destroy(void* sync) {
  if (!sync) return;
  quiet_void([&] { delete as_engine(sync); });
}

extern "C" void catalog_sync_refresh_all(void* sync, catalog_sync_progress_callback callback, void* user_data,
                                         bool force) {
  if (!sync) return;
  // Runs the whole refresh before returning, with the callback called on the caller's thread.
  reporting_void([&] { as_engine(sync)->refresh_all(to_progress_function(callback, user_data), force); });
}

extern "C" void catalog_sync_provider(void* sync, int64_t provider_id, catalog_sync_progress_callback callback,
                                      void* user_data, bool force) {
  if (!sync) return;
  reporting_void(
      [&] { as_engine(sync)->sync_provider(provider_id, to_progress_function(callback, user_data), force); });
}

extern "C" void catalog_sync_cancel(void* sync) {
  // Only sets the flag and does not wait: the sync may still be running when this returns, and
  // catalog_sync_is_running() tells when it has ended.
  if (sync) as_engine(sync)->cancel_requested = true;
}

// A null handle counts as not running.
extern "C" bool catalog_sync_is_running(void* sync) { return sync && as_engine(sync)->running.load(); }

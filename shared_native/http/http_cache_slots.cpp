// Table functions of the HTTP cache (slots 160 to 168). The handle is the
// HttpCache that slot 160 made; the caller owns it until slot 161.
#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"
#include "http/http_cache.h"

using catalog::http::HttpCache;
using vyk::api::quiet;
using vyk::api::quiet_void;
using vyk::api::reporting;
using vyk::api::reporting_void;

namespace {
// The cast checks nothing: the pointer must come from catalog_http_cache_open and must not have
// been closed yet.
HttpCache* as_cache(void* cache) { return static_cast<HttpCache*>(cache); }
}  // namespace

// Ownership leaves the unique_ptr through release, so the cache lives until
// catalog_http_cache_close deletes it. Null paths are refused with an error text, but a database
// that cannot be opened still gives a handle, which then acts as an empty cache.
extern "C" void* catalog_http_cache_open(const char* db_path, const char* cache_dir) {
  return reporting<void*>(nullptr, [&]() -> void* {
    if (!db_path || !cache_dir) {
      vyk::api::set_last_error("Paths are null");
      return nullptr;
    }
    return HttpCache::open(db_path, cache_dir).release();
  });
}

// Deletes the cache, so the pointer must not be used or closed again afterwards. A null handle is
// accepted and ignored.
extern "C" void catalog_http_cache_close(void* cache) {
  if (!cache) return;
  quiet_void([&] { delete as_cache(cache); });
}

extern "C" void catalog_http_cache_clear(void* cache) {
  if (!cache) return;
  reporting_void([&] { as_cache(cache)->clear(); });
}

extern "C" void catalog_http_cache_remove(void* cache, const char* url) {
  if (!cache || !url) return;
  reporting_void([&] { as_cache(cache)->remove(url); });
}

extern "C" void catalog_http_cache_prune_expired(void* cache) {
  if (!cache) return;
  reporting_void([&] { as_cache(cache)->prune_expired(); });
}

extern "C" void catalog_http_cache_set_max_bytes(void* cache, int64_t bytes) {
  if (!cache) return;
  quiet_void([&] { as_cache(cache)->set_max_bytes(bytes); });
}

extern "C" void catalog_http_cache_set_max_entries(void* cache, int32_t count) {
  if (!cache) return;
  quiet_void([&] { as_cache(cache)->set_max_entries(count); });
}

// The listing is copied out of the temporary std::string, and the caller gives the copy back with
// zenthra_free_string. A cache without entries yields "[]", a null handle yields null.
extern "C" char* catalog_http_cache_list_entries(void* cache) {
  if (!cache) return nullptr;
  return quiet<char*>(nullptr, [&] { return vyk::api::copy_to_c_string(as_cache(cache)->list_entries_json()); });
}

extern "C" int64_t catalog_http_cache_get_total_bytes(void* cache) {
  if (!cache) return 0;
  return quiet<int64_t>(0, [&] { return as_cache(cache)->total_bytes(); });
}

// Table functions of the store itself and its providers: thin conversions
// onto ContentStore members, run inside the table guards.
#include "content/content_store.h"
#include "content/provider_import.h"
#include "content/slot_support.h"
#include "frame/last_error.h"
#include "frame/logger.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"

using catalog::content::as_store;
using catalog::content::ContentStore;
using catalog::content::text_or_empty;
using vyk::api::copy_to_c_string;
using vyk::api::reporting;
using vyk::api::reporting_void;

// The store is created with new and handed out as a bare pointer, so the caller owns it until
// catalog_content_close deletes it. A null path records its own error text before null is
// returned, so the caller can ask what went wrong.
extern "C" void* catalog_content_open(const char* db_path) {
  return reporting<void*>(nullptr, [&]() -> void* {
    if (!db_path) {
      vyk::api::set_last_error("DB path is null");
      return nullptr;
    }
    return new ContentStore(db_path);
  });
}

// Null is accepted and ignored. After this call the pointer is dangling, and no other function
// here can notice that, so close must be the last use of a store.
extern "C" void catalog_content_close(void* content) {
  if (!content) return;
  reporting_void([&] { delete as_store(content); });
}

// A null value does not clear the key: the call returns before it reaches the store, and whatever
// was stored stays. An empty value is passed on.
extern "C" void catalog_content_set_metadata(void* content, const char* key, const char* value) {
  if (!content || !key || !value) return;
  reporting_void([&] { as_store(content)->set_metadata(key, value); });
}

// An empty value comes back as null, the same answer as for a null store or key, so a caller
// cannot tell these apart. Other values are copied, because the local string dies with the lambda;
// the caller frees the copy with the table's free function.
extern "C" char* catalog_content_get_metadata(void* content, const char* key) {
  if (!content || !key) return nullptr;
  return reporting<char*>(nullptr, [&]() -> char* {
    const std::string value = as_store(content)->get_metadata(key);
    return value.empty() ? nullptr : copy_to_c_string(value);
  });
}

// A null pattern leaves the current one in place, while an empty pattern does reach the store.
extern "C" void catalog_content_set_adult_regex(void* content, const char* pattern) {
  if (!content || !pattern) return;
  reporting_void([&] { as_store(content)->set_adult_regex(pattern); });
}

// Returns nothing, and the import it calls catches its own exceptions, so a caller learns of bad
// JSON or a failed provider only from the log. Null arguments are logged too, which is why they
// are tested inside the guard.
extern "C" void catalog_content_sync_providers(void* content, const char* providers_json) {
  vyk::api::quiet_void([&] {
    if (!content || !providers_json) {
      catalog::log::warning("sync_providers: null store or json", "ContentStore");
      return;
    }
    catalog::content::sync_providers_from_json(*as_store(content), providers_json);
  });
}

// Name and type are required and give -1 when null. The url, username and password may be null,
// since a playlist or tuner may have none, and go through text_or_empty first.
extern "C" int64_t catalog_content_create_or_get_provider(void* content, const char* name, const char* type,
                                                          const char* url, const char* username, const char* password) {
  return reporting<int64_t>(-1, [&]() -> int64_t {
    if (!content || !name || !type) return -1;
    return as_store(content)->create_or_get_provider(name, type, text_or_empty(url), text_or_empty(username),
                                                     text_or_empty(password));
  });
}

extern "C" int64_t catalog_content_get_provider_id(void* content, const char* name) {
  return reporting<int64_t>(-1, [&]() -> int64_t {
    if (!content || !name) return -1;
    return as_store(content)->get_provider_id(name);
  });
}

extern "C" void catalog_content_prune_provider(void* content, int64_t provider_id) {
  if (!content) return;
  reporting_void([&] { as_store(content)->prune_provider(provider_id); });
}

// Unlike catalog_content_get_metadata, the text is returned as it is, with no mapping of an empty
// result to null. The caller frees it.
extern "C" char* catalog_content_list_providers(void* content) {
  if (!content) return nullptr;
  return reporting<char*>(nullptr, [&] { return copy_to_c_string(as_store(content)->list_providers_json()); });
}

extern "C" void catalog_content_set_provider_filter_adult(void* content, int64_t provider_id, bool filter_adult) {
  if (!content) return;
  reporting_void([&] { as_store(content)->set_provider_filter_adult(provider_id, filter_adult); });
}

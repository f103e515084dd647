// Table functions of the full-text search and the raw query.
#include "content/content_store.h"
#include "content/slot_support.h"
#include "frame/json_writer.h"
#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"

using catalog::content::as_store;
using catalog::content::ContentStore;
using catalog::content::text_or_empty;
using vyk::api::copy_to_c_string;
using vyk::api::reporting;
using vyk::api::reporting_void;

// Does the lazy rebuild at once, so that the next search of each kind need not wait for it. An
// index that is not dirty is left as it is.
extern "C" void catalog_content_rebuild_fts_index(void* content) {
  if (!content) return;
  reporting_void([&] {
    ContentStore& store = *as_store(content);
    // Taken before db is tested and held over all three calls, because the ensure functions read
    // and clear the flags without locking.
    std::lock_guard<std::recursive_mutex> guard(store.mutex);
    if (!store.db) return;
    store.ensure_channels_fts();
    store.ensure_vod_fts();
    store.ensure_series_fts();
  });
}

// A null answer means a missing argument or a failure inside the reporting wrapper; a search that
// finds nothing gives the text "[]". The two false arguments leave out hidden and adult rows.
extern "C" char* catalog_content_search_channels(void* content, const char* query, int32_t limit, int32_t offset) {
  if (!content || !query) return nullptr;
  return reporting<char*>(nullptr, [&] {
    return copy_to_c_string(as_store(content)->search_channels_json(query, limit, offset, false, false));
  });
}

extern "C" char* catalog_content_search_vod(void* content, const char* query, int32_t limit, int32_t offset) {
  if (!content || !query) return nullptr;
  return reporting<char*>(nullptr, [&] {
    return copy_to_c_string(as_store(content)->search_vod_json(query, limit, offset, false, false));
  });
}

extern "C" char* catalog_content_search_series(void* content, const char* query, int32_t limit, int32_t offset) {
  if (!content || !query) return nullptr;
  return reporting<char*>(nullptr, [&] {
    return copy_to_c_string(as_store(content)->search_series_json(query, limit, offset, false, false));
  });
}

// Runs the three searches one after another, with the limit applying to each kind and not to the
// sum. Each search takes the mutex for itself, so an ingest on another thread may slip in between
// two of them.
extern "C" char* catalog_content_search_all(void* content, const char* query, uint32_t limit) {
  if (!content || !query) return nullptr;
  return reporting<char*>(nullptr, [&] {
    ContentStore& store = *as_store(content);
    const int page = static_cast<int>(limit);
    catalog::json::JsonWriter w;
    w.begin_object();
    w.key("live");
    // The search already returns a JSON array, so it goes in raw; as a string value it would come
    // out quoted and escaped.
    w.value_raw(store.search_channels_json(query, page, 0, false, false));
    w.key("vod");
    w.value_raw(store.search_vod_json(query, page, 0, false, false));
    w.key("series");
    w.value_raw(store.search_series_json(query, page, 0, false, false));
    w.end_object();
    return copy_to_c_string(w.view());
  });
}

extern "C" char* catalog_content_execute_query(void* content, const char* sql) {
  if (!content || !sql) return nullptr;
  return reporting<char*>(nullptr, [&] { return copy_to_c_string(as_store(content)->execute_query_json(sql)); });
}

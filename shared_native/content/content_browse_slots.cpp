// Table functions of the browse reads and category counts.
#include "content/content_store.h"
#include "content/slot_support.h"
#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"

using catalog::content::as_store;
using catalog::content::ContentStore;
using catalog::content::text_or_empty;
using vyk::api::copy_to_c_string;
using vyk::api::reporting;

// Both pointers are checked first, since a std::string cannot be built from a null type. A null
// result thus differs from "[]", which means there are no categories.
extern "C" char* catalog_content_list_categories(void* content, int64_t provider_id, const char* type) {
  if (!content || !type) return nullptr;
  return reporting<char*>(nullptr,
                          [&] { return copy_to_c_string(as_store(content)->list_categories_json(provider_id, type)); });
}

// Only a null type is refused here; an empty one is passed on to the store.
extern "C" char* catalog_content_get_category_index_json(void* content, const char* type) {
  if (!content || !type) return nullptr;
  return reporting<char*>(
      nullptr, [&] { return copy_to_c_string(as_store(content)->get_category_index_json(type, false, false, "")); });
}

extern "C" char* catalog_content_get_category_summaries_json(void* content) {
  if (!content) return nullptr;
  return reporting<char*>(
      nullptr, [&] { return copy_to_c_string(as_store(content)->get_category_summaries_json(false, false, "")); });
}

// False stands for a bad argument as well as for no rows. The provider id is checked again in the
// store, which native code also calls directly.
extern "C" bool catalog_content_has_content(void* content, int64_t provider_id, const char* table, const char* type) {
  if (!content || !table || provider_id < 1) return false;
  return reporting(false, [&] {
    std::optional<std::string> kind;
    // A null and an empty type both leave kind absent, which asks for categories of every type.
    if (type && *type) kind = type;
    return as_store(content)->has_content(provider_id, table, kind);
  });
}

// Both switches are fixed at false, so callers of this function cannot ask for hidden or filtered
// adult rows. Limit and offset pass through unchanged: -1 and 0 list the whole category.
extern "C" char* catalog_content_list_channels(void* content, int64_t category_id, int32_t limit, int32_t offset) {
  if (!content) return nullptr;
  return reporting<char*>(nullptr, [&] {
    return copy_to_c_string(as_store(content)->get_channels_page_json(category_id, limit, offset, false, false, ""));
  });
}

extern "C" char* catalog_content_list_vod(void* content, int64_t category_id, int32_t limit, int32_t offset) {
  if (!content) return nullptr;
  return reporting<char*>(nullptr, [&] {
    return copy_to_c_string(as_store(content)->get_vod_page_json(category_id, limit, offset, false, false, ""));
  });
}

// As with channels and films, category_id is the row id of the category, listed in row id order.
extern "C" char* catalog_content_list_series(void* content, int64_t category_id, int32_t limit, int32_t offset) {
  if (!content) return nullptr;
  return reporting<char*>(nullptr, [&] {
    return copy_to_c_string(as_store(content)->get_series_page_json(category_id, limit, offset, false, false, ""));
  });
}

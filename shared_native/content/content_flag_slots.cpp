// Table functions of the hidden and adult flags and the favourites.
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
using vyk::api::reporting_void;

// The category is addressed by its name, unlike in the adult setter below, which takes the source
// id.
extern "C" void catalog_content_set_category_hidden(void* content, int64_t provider_id, const char* type,
                                                    const char* name, bool hidden) {
  // Null text has to be turned away before the call, because the store's method takes std::string,
  // and building one from a null pointer is undefined.
  if (!content || !type || !name) return;
  reporting_void([&] { as_store(content)->set_category_hidden(provider_id, type, name, hidden); });
}

extern "C" void catalog_content_set_item_hidden(void* content, const char* table, int64_t provider_id,
                                                int64_t stream_id, bool hidden) {
  // Only null is checked here. Whether the text names an item table is decided in the store, which
  // ignores other names.
  if (!content || !table) return;
  reporting_void([&] { as_store(content)->set_item_hidden(table, provider_id, stream_id, hidden); });
}

// Takes the provider's own id for the category, so two categories with the same name can be
// flagged separately.
extern "C" void catalog_content_set_category_adult(void* content, int64_t provider_id, const char* type,
                                                   const char* source_id, bool is_adult) {
  if (!content || !type || !source_id) return;
  reporting_void([&] { as_store(content)->set_category_adult(provider_id, type, source_id, is_adult); });
}

extern "C" void catalog_content_set_item_adult(void* content, const char* table, int64_t provider_id, int64_t stream_id,
                                               bool is_adult) {
  if (!content || !table) return;
  reporting_void([&] { as_store(content)->set_item_adult(table, provider_id, stream_id, is_adult); });
}

extern "C" void catalog_content_reset_all_hidden_flags(void* content) {
  if (!content) return;
  reporting_void([&] { as_store(content)->reset_all_hidden_flags(); });
}

// Null texts do not end the call here, unlike in the flag setters: they go through text_or_empty.
// Remove and is_favorite treat type and series id the same way, which matters because both are
// part of the key, and a favourite stored under one form must be found under the same form.
extern "C" void catalog_content_add_favorite(void* content, int64_t provider_id, const char* type, int64_t stream_id,
                                             const char* series_id, const char* name, const char* logo) {
  if (!content) return;
  reporting_void([&] {
    as_store(content)->add_favorite(provider_id, text_or_empty(type), stream_id, text_or_empty(series_id),
                                    text_or_empty(name), text_or_empty(logo));
  });
}

extern "C" void catalog_content_remove_favorite(void* content, int64_t provider_id, const char* type, int64_t stream_id,
                                                const char* series_id) {
  if (!content) return;
  reporting_void([&] {
    as_store(content)->remove_favorite(provider_id, text_or_empty(type), stream_id, text_or_empty(series_id));
  });
}

extern "C" bool catalog_content_is_favorite(void* content, int64_t provider_id, const char* type, int64_t stream_id,
                                            const char* series_id) {
  // A null handle gives the same answer as an item that is not a favourite.
  if (!content) return false;
  return reporting(false, [&] {
    return as_store(content)->is_favorite(provider_id, text_or_empty(type), stream_id, text_or_empty(series_id));
  });
}

extern "C" char* catalog_content_get_favorites_json(void* content, const char* type) {
  // A null handle gives a null pointer, while a store without an open database gives the text
  // "[]", so callers have to expect both.
  if (!content) return nullptr;
  // The result type is spelled out because nullptr by itself is a std::nullptr_t and not a char*.
  // The text is copied because the store's string ends with the lambda, and a pointer into it
  // would dangle.
  return reporting<char*>(nullptr,
                          [&] { return copy_to_c_string(as_store(content)->get_favorites_json(text_or_empty(type))); });
}

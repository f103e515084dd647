// Table function that finds a series id by its name in the content store.
#include "content/content_store.h"
#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"

extern "C" char* catalog_content_find_series_id_by_name(void* content, int64_t provider_id, const char* name) {
  return vyk::api::reporting<char*>(nullptr, [&]() -> char* {
    if (!content || !name) return nullptr;
    const std::string id =
        static_cast<catalog::content::ContentStore*>(content)->find_series_id_by_name(provider_id, name);
    return id.empty() ? nullptr : vyk::api::copy_to_c_string(id);
  });
}

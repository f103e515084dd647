#include "history/series_lookup.h"

#include "content/content_store.h"

namespace catalog::history {

std::string find_series_id(void* content, const std::string& provider_name, const std::string& series_title) {
  if (!content) return {};
  // Each call takes and releases the content store's own lock.
  auto& store = *static_cast<content::ContentStore*>(content);
  const int64_t provider_id = store.get_provider_id(provider_name);
  if (provider_id <= 0) return {};
  return store.find_series_id_by_name(provider_id, series_title);
}

}  // namespace catalog::history

#include "history/series_lookup.h"

#include <cstdlib>

#include "frame/last_error.h"
#include "frame/vyk_functions.h"

namespace catalog::history {

std::string find_series_id(void* content, const std::string& provider_name, const std::string& series_title) {
  if (!content) return {};
  std::string found;
  const int64_t provider_id = catalog_content_get_provider_id(content, provider_name.c_str());
  if (provider_id > 0) {
    char* id = catalog_content_find_series_id_by_name(content, provider_id, series_title.c_str());
    if (id) found = id;
    std::free(id);
  }
  // The content functions report through the thread's last error; a lookup
  // that finds nothing is not a failure of the history call.
  vyk::api::clear_last_error();
  return found;
}

}  // namespace catalog::history

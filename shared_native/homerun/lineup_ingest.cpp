#include "homerun/lineup_ingest.h"

#include <limits>

#include "frame/last_error.h"
#include "frame/vyk_functions.h"

namespace catalog::homerun {

bool ingest_device_lineup(catalog::content::ContentStore& store, int64_t provider_id, const std::string& lineup_json) {
  if (lineup_json.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  // The content table's line-up ingest reports failure only as the thread's
  // last error, which it clears on entry.
  catalog_content_ingest_hdhomerun_lineup(&store, provider_id, lineup_json.data(),
                                          static_cast<int32_t>(lineup_json.size()));
  const char* error = zenthra_get_last_error();
  const bool ok = error == nullptr;
  vyk::api::clear_last_error();
  return ok;
}

}  // namespace catalog::homerun

#pragma once
// The one place where a device's line-up enters the content store, so that
// adding a device does not depend on how the store ingests it.

#include <cstdint>
#include <string>

namespace catalog::content {
class ContentStore;
}

namespace catalog::homerun {

// Stores `lineup_json` as the provider's live channels; false when the
// store refused it. Never throws.
bool ingest_device_lineup(catalog::content::ContentStore& store, int64_t provider_id, const std::string& lineup_json);

}  // namespace catalog::homerun

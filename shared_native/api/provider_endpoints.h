#pragma once
// Canonical form of a provider row before it is stored.

#include "content/records.h"

namespace catalog::api {

// Lower-cases the type and reads it through normalized_provider_type
// (content/provider_kind.h), derives a missing type,
// mirrors url and m3u_url for M3U, and takes an Xtream panel's M3U link
// ("…/get.php?username=…&password=…") apart into base URL and credentials.
void normalize_provider(content::ProviderRecord& record);

}  // namespace catalog::api

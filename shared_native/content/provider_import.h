#pragma once
// Import of the UI's provider list (a JSON array of provider objects) into a
// store. Each element is written on its own: providers already stored but
// absent from the list are left untouched. Reports go to the internal log
// only; never throws.

#include <string_view>

namespace catalog::content {

class ContentStore;

void sync_providers_from_json(ContentStore& store, std::string_view json);

}  // namespace catalog::content

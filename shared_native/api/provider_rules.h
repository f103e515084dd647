#pragma once
// What POST and PUT /api/v1/providers accept: each member of its JSON type,
// and a provider the sync can work with. A refusal names the member.

#include <optional>
#include <string>

#include <simdjson.h>

#include "content/records.h"

namespace catalog::api {

inline constexpr std::size_t kMaxProviderNameChars = 200;

// The first member of the body that has the wrong JSON type.
std::optional<std::string> provider_body_problem(const simdjson::dom::object& body);

// The first member of the record (after its type and addresses were
// normalised) that no provider may hold.
std::optional<std::string> provider_record_problem(const content::ProviderRecord& record);

}  // namespace catalog::api

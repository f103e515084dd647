#pragma once
// The first step of an Xtream sync: the panel's login answer, so that a
// refused account ends the sync with that reason at once instead of being
// read as empty or broken lists by every later step.

#include <optional>
#include <string>

#include "content/content_store.h"
#include "http/http_client.h"

namespace catalog::sync {

// Seconds the login answer may take.
inline constexpr uint32_t kAccountCheckSeconds = 30;

// The reason to give the user when the panel refuses the row's account: the
// panel's own words, else "Wrong user name or password for <name>". Nothing
// when the panel accepts it or gives no verdict (no answer, or one that is
// not a refusal), so the later steps judge.
std::optional<std::string> xtream_account_refusal(http::HttpClient& client, const content::ProviderRecord& row);

}  // namespace catalog::sync

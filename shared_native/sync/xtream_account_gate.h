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

struct AccountVerdict {
  std::string reason;     // what the user is told
  bool refused = false;   // the panel refused the account itself (not only answered badly)
};

// Why the sync ends at the login: the panel refused the row's account (its
// own words, else "Wrong user name or password for <name>"), or answered the
// login with a web page or cut JSON, which the later lists would not mend.
// Nothing when the panel accepts it or gives no verdict (no answer, or one
// that is not a refusal), so the later steps judge.
std::optional<AccountVerdict> xtream_account_refusal(http::HttpClient& client, const content::ProviderRecord& row);

}  // namespace catalog::sync

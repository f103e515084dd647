#pragma once
// Normalising a panel's server URL before paths are appended to it.

#include <string>
#include <string_view>

namespace catalog::xtream {

// Drops one trailing "player_api.php" or "xmltv.php" and makes sure a
// non-empty result ends in "/". Nothing else changes (no trimming, no scheme
// added, a query stays in place). Never fails.
std::string normalize_server_url(std::string_view server);

}  // namespace catalog::xtream

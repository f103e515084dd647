/*
 * Works on its own copy of the text and compares bytes at its end, so a script name followed by a
 * query is kept.
 */
#include "xtream/server_url.h"

namespace catalog::xtream {

std::string normalize_server_url(std::string_view server) {
  std::string url(server);
  constexpr std::string_view kApi = "player_api.php";
  constexpr std::string_view kXmltv = "xmltv.php";
  if (url.size() >= kApi.size() && std::string_view(url).ends_with(kApi)) {
    url.resize(url.size() - kApi.size());
  } else if (url.size() >= kXmltv.size() && std::string_view(url).ends_with(kXmltv)) {
    url.resize(url.size() - kXmltv.size());
  }
  // Text that was only a script name is empty here and stays so; a slash would make the appended
  // path absolute.
  if (!url.empty() && url.back() != '/') url.push_back('/');
  return url;
}

}  // namespace catalog::xtream

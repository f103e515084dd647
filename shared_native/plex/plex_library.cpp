/*
 * Builds the library URLs of a media server, fetches them with media_server_get and reshapes the
 * answers into compact JSON. In list_items the query and the answer use the same thread parser one
 * after the other, so the URL must be complete before the answer is parsed.
 */
#include "plex/plex_library.h"

#include "plex/plex_json.h"
#include "plex/plex_request.h"

namespace catalog::plex {

std::optional<std::string> list_sections(const char* server_url, const char* token) {
  if (!server_url) return std::nullopt;
  auto body = media_server_get(server_url, std::string(server_url) + "/library/sections", token);
  if (!body) return std::nullopt;
  // Text that is not JSON, or has no "Directory" array, falls through and is returned as received.
  if (auto root = parse_json(*body)) {
    if (auto sections = container_array(*root, "Directory")) return compact_array(*sections);
  }
  return body;
}

std::optional<std::string> list_items(const char* server_url, const char* token, const char* query_json) {
  if (!server_url || !query_json) return std::nullopt;
  auto query = parse_json(query_json);
  if (!query) return std::nullopt;
  auto section = string_member(*query, "sectionId");
  if (!section) return std::nullopt;
  std::string url = std::string(server_url) + "/library/sections/" + std::string(*section) + "/all?";
  static constexpr const char* kTextParameters[] = {"type", "filter", "sort"};
  for (const char* name : kTextParameters) {
    if (auto text = string_member(*query, name)) url += std::string(name) + "=" + std::string(*text) + "&";
  }
  // For sectionId "2", start 0 and size 50 the URL ends in
  // "/2/all?X-Plex-Container-Start=0&X-Plex-Container-Size=50&".
  if (auto start = int_member(*query, "start")) url += "X-Plex-Container-Start=" + std::to_string(*start) + "&";
  if (auto size = int_member(*query, "size")) url += "X-Plex-Container-Size=" + std::to_string(*size) + "&";

  auto body = media_server_get(server_url, url, token);
  if (!body) return std::nullopt;
  return items_page_or_body(std::move(*body));
}

}  // namespace catalog::plex

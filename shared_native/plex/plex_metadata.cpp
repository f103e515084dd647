/*
 * Reads search results, hub results, item details and children from a media server and returns
 * them as JSON text. Each call refuses a null address, query or key, builds its URL, fetches
 * through media_server_get and reshapes the body. An empty optional means that no usable answer
 * was obtained. simdjson elements point into the parsed document, so their text is copied out
 * before a call returns.
 */
#include "plex/plex_metadata.h"

#include "frame/text_util.h"
#include "plex/plex_json.h"
#include "plex/plex_request.h"

namespace catalog::plex {

namespace {

std::string search_url(const char* server_url, const char* path, const char* query, int32_t limit) {
  // Only the query is encoded; address and path must already be valid URL text.
  return std::string(server_url) + path + "?query=" + util::url_encode(query) + "&limit=" + std::to_string(limit);
}

std::string metadata_url(const char* server_url, const char* rating_key) {
  return std::string(server_url) + "/library/metadata/" + rating_key;
}

}  // namespace

std::optional<std::string> search(const char* server_url, const char* token, const char* query, int32_t limit) {
  if (!server_url || !query) return std::nullopt;
  auto body = media_server_get(server_url, search_url(server_url, "/search", query, limit), token);
  if (!body) return std::nullopt;
  auto root = parse_json(*body);
  if (!root) return std::string("[]");
  auto records = container_array(*root, "Metadata");
  return records ? compact_array(*records) : std::string("[]");
}

std::optional<std::string> search_hubs(const char* server_url, const char* token, const char* query, int32_t limit) {
  if (!server_url || !query) return std::nullopt;
  const std::string url = search_url(server_url, "/hubs/search", query, limit) + "&searchTypes=movies,tv,episodes";
  auto body = media_server_get(server_url, url, token);
  if (!body) return std::nullopt;
  auto root = parse_json(*body);
  if (!root) return std::nullopt;
  auto hubs = container_array(*root, "Hub");
  if (!hubs) return std::nullopt;
  std::string out = "[";
  // Counts across all hubs, so the limit caps the whole result and not each hub.
  int64_t written = 0;
  for (simdjson::dom::element hub : *hubs) {
    auto records = array_member(hub, "Metadata");
    if (!records) continue;
    for (simdjson::dom::element record : *records) {
      if (written > 0) out += ',';
      append_compact(out, record);
      // Compared after appending, so a limit of 0 or less still lets one record through.
      if (++written >= limit) break;
    }
    if (written >= limit) break;
  }
  return out + "]";
}

std::optional<std::string> fetch_details(const char* server_url, const char* token, const char* rating_key) {
  if (!server_url || !rating_key) return std::nullopt;
  auto body = media_server_get(server_url, metadata_url(server_url, rating_key), token);
  if (!body) return std::nullopt;
  if (auto root = parse_json(*body)) {
    auto records = container_array(*root, "Metadata");
    if (records && records->size() > 0) {
      std::string out;
      // Skipping the error check is sound because the size test above guarantees element 0.
      append_compact(out, records->at(0).value_unsafe());
      return out;
    }
  }
  // Reached when the body does not parse or has no first record.
  return body;
}

std::optional<std::string> fetch_children(const char* server_url, const char* token, const char* rating_key) {
  if (!server_url || !rating_key) return std::nullopt;
  auto body = media_server_get(server_url, metadata_url(server_url, rating_key) + "/children", token);
  if (!body) return std::nullopt;
  return items_page_or_body(std::move(*body));
}

}  // namespace catalog::plex

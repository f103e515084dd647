/*
 * Fetches a device's documents over plain HTTP, reads single text members out of them, and turns a
 * device into a provider with channels. The public fetchers hand back the body whatever the
 * status, while adding a device goes through fetch_document_body, which insists on a 2xx answer
 * with content.
 */
#include "homerun/device_documents.h"

#include "content/content_store.h"
#include "http/http_client.h"
#include "parsers/json_document.h"
#include "parsers/json_members.h"

namespace catalog::homerun {

catalog::http::HttpResult fetch_device_document(const std::string& address, const std::string& document) {
  catalog::http::HttpClient client(nullptr);
  return client.get("http://" + address + "/" + document, {}, false, kDocumentTimeoutSeconds);
}

std::string fetch_discover_json(const std::string& address) {
  return fetch_device_document(address, "discover.json").body;
}

std::string fetch_lineup_json(const std::string& address) { return fetch_device_document(address, "lineup.json").body; }

std::string document_text_member(const std::string& json, const std::string& key) {
  // The parser owns the memory that root points into, so it must live until the member's text has
  // been copied into the returned string.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (catalog::parsers::parse_json(parser, json, root) != simdjson::SUCCESS) return {};
  return catalog::parsers::get_json_string(root, key.c_str());
}

std::string provider_name_for_device(const std::string& address, const std::string& discover_json) {
  std::string name = document_text_member(discover_json, "FriendlyName");
  // Broken JSON, an absent or non-text member and an empty name all arrive here as an empty string
  // and get the address form.
  return name.empty() ? "HDHomeRun (" + address + ")" : name;
}

namespace {

// A document counts only when the device answered it: an error page is not
// a device description or a line-up.
bool fetch_document_body(const std::string& address, const std::string& document, std::string& body) {
  catalog::http::HttpResult result = fetch_device_document(address, document);
  if (result.status_code < 200 || result.status_code > 299 || result.body.empty()) return false;
  // Assigned only on success; on failure the caller's string is left as it was.
  body = std::move(result.body);
  return true;
}

}  // namespace

bool add_device_as_provider(const std::string& address, catalog::content::ContentStore& store) {
  std::string discover_json;
  // Fetched before the store is touched, so an unreachable device leaves no provider behind.
  if (!fetch_document_body(address, "discover.json", discover_json)) return false;
  const int64_t provider_id =
      store.create_or_get_provider(provider_name_for_device(address, discover_json), "hdhomerun",
                                   "http://" + address + "/", "", "");
  if (provider_id <= 0) return false;
  std::string lineup_json;
  // The provider already exists here; after a failure, a later call with the same address can find
  // it and fill in its line-up.
  if (!fetch_document_body(address, "lineup.json", lineup_json)) return false;
  store.ingest_hdhomerun_lineup(provider_id, lineup_json.data(), lineup_json.size());
  return true;
}

}  // namespace catalog::homerun

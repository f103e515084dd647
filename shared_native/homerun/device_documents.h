#pragma once
// A device's two HTTP documents, "/discover.json" (who it is) and
// "/lineup.json" (its channels), and adding a device to the content store as
// a provider with its line-up.
//
// Each fetch makes its own uncached HTTP client, waits at most
// kDocumentTimeoutSeconds and may run on any thread. The address text (an
// IPv4 address, optionally with ":port") is put into the URL unchanged.

#include <cstdint>
#include <string>

#include "http/http_result.h"

namespace catalog::content {
class ContentStore;
}

namespace catalog::homerun {

inline constexpr uint32_t kDocumentTimeoutSeconds = 5;

catalog::http::HttpResult fetch_device_document(const std::string& address, const std::string& document);
// The bodies whatever the status; empty when no answer came.
std::string fetch_discover_json(const std::string& address);
std::string fetch_lineup_json(const std::string& address);

// The decoded string member `key` of the JSON object `json` (escapes such
// as \" read as JSON has them); empty when `json` is not a JSON object or
// the member is absent or not a string.
std::string document_text_member(const std::string& json, const std::string& key);

// "HDHomeRun (<address>)" unless the document names the device.
std::string provider_name_for_device(const std::string& address, const std::string& discover_json);

// Fetches both documents, creates (or finds) the provider "hdhomerun" at
// "http://<address>/" and ingests the line-up as its live channels. False
// when a document does not answer 2xx with a body or the provider cannot be
// made; a provider made before a failed line-up fetch stays, without
// channels. Errors of the store or of the ingest are thrown to the caller.
// Serialises on the store's own lock.
bool add_device_as_provider(const std::string& address, catalog::content::ContentStore& store);

}  // namespace catalog::homerun

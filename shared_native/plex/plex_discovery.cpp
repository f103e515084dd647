/*
 * Fetches the account's devices and keeps those that offer a server, and chooses one address of a
 * server by timing a request to each. Both paths run on the calling thread and read JSON through
 * that thread's single parser, so elements are used up or copied before anything could parse
 * again. The probes run one after another; those that succeed are collected and then reduced to
 * one by choose_connection.
 */
#include "plex/plex_discovery.h"

#include <algorithm>
#include <chrono>

#include "frame/json_writer.h"
#include "frame/logger.h"
#include "http/http_client.h"
#include "plex/plex_address.h"
#include "plex/plex_json.h"
#include "plex/plex_request.h"

namespace catalog::plex {

namespace {

// The limit is exclusive: with a fastest time of 40 ms, a local address at 239 ms is still
// preferred and one at 240 ms is not.
constexpr int64_t kLocalPreferenceMs = 200;

// Tries three layouts in turn: a bare array, then "Device" and then "devices" under
// "MediaContainer". The first one that is an array wins, even when it is empty.
std::optional<simdjson::dom::array> device_list(simdjson::dom::element root) {
  simdjson::dom::array devices;
  if (root.get_array().get(devices) == simdjson::SUCCESS) return devices;
  if (auto found = container_array(root, "Device")) return found;
  return container_array(root, "devices");
}

// A substring match, so a list such as "client,server" counts. A missing or non-string "provides"
// means no server.
bool provides_server(simdjson::dom::element device) {
  auto provides = string_member(device, "provides");
  return provides && provides->size() >= 6 && provides->find("server") != std::string_view::npos;
}

// A probe's time from the steady clock, truncated to whole milliseconds.
int64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() /
         1'000'000;
}

}  // namespace

std::optional<std::string> list_resources(const char* client_identifier, const char* account_token) {
  const std::string url = account_origin() + "/api/v2/resources?includeHttps=1&includeRelay=1";
  const std::string token = token_for(url, account_token);
  http::HttpClient client(nullptr);
  const http::HttpResult result =
      client.get(url, build_plex_headers(client_identifier, token.c_str()), false, kRequestTimeoutSeconds);
  if (result.status_code != 200) {
    log::error("Plex resources fetch failed: " + std::to_string(result.status_code), kComponent);
    return std::nullopt;
  }
  auto root = parse_json(result.body);
  if (!root) {
    log::error("Failed to parse Plex resources response", kComponent);
    return std::nullopt;
  }
  auto devices = device_list(*root);
  if (!devices) {
    // An answer that parses but has no list is an empty result, which callers can tell from the
    // nullopt of a failed request.
    log::warning("No devices found in Plex resources response", kComponent);
    return std::string("[]");
  }
  std::string out = "[";
  bool first = true;
  for (simdjson::dom::element device : *devices) {
    if (!provides_server(device)) continue;
    if (!first) out += ',';
    // Cleared only once a device has passed the filter, so skipped devices leave no stray comma.
    first = false;
    append_compact(out, device);
  }
  return out + "]";
}

ConnectionTiming choose_connection(std::vector<ConnectionTiming> timings) {
  // Equal times may end up in either order. A local address still beats a remote one with the same
  // time, because its distance from the fastest is 0.
  std::sort(timings.begin(), timings.end(),
            [](const ConnectionTiming& a, const ConnectionTiming& b) { return a.responseTime < b.responseTime; });
  const int64_t fastest = timings.front().responseTime;
  for (const auto& timing : timings) {
    if (timing.local && timing.responseTime - fastest < kLocalPreferenceMs) return timing;
  }
  return timings.front();
}

std::optional<std::string> find_fastest_connection(const char* connections_json, const char* token) {
  if (!connections_json) return std::nullopt;
  auto root = parse_json(connections_json);
  if (!root) return std::nullopt;
  simdjson::dom::array connections;
  if (root->get_array().get(connections) != simdjson::SUCCESS) {
    auto listed = array_member(*root, "connections");
    if (!listed) return std::nullopt;
    connections = *listed;
  }
  // The uris are copied before any request: nothing below parses again,
  // but the probes may take long and the document is the thread's.
  std::vector<std::string> uris;
  for (simdjson::dom::element connection : connections) {
    // Entries without a string "uri" are dropped here and are never probed.
    if (auto uri = string_member(connection, "uri")) uris.emplace_back(*uri);
  }

  http::HttpClient client(nullptr);
  std::vector<ConnectionTiming> answered;
  for (const auto& uri : uris) {
    // The token rule depends on each address, so each probe has its own set.
    const http::HeaderMap headers = media_server_headers(uri, token);
    // Started after the headers are built, so that work is not charged to the connection.
    const auto start = std::chrono::steady_clock::now();
    const http::HttpResult result = client.get(uri + "/identity", headers, false, kProbeTimeoutSeconds);
    const int64_t ms = elapsed_ms(start);
    // Only a 200 counts as an answer: an address that quickly returns 401 is left out, however
    // fast it was.
    if (result.status_code != 200) continue;
    answered.push_back({uri, ms, is_local_address(uri)});
    log::info("Tested " + uri + " -> " + std::to_string(ms) + "ms", kComponent);
  }
  // Covers an empty list as well as one where no probe succeeded, and keeps choose_connection's
  // need for at least one timing.
  if (answered.empty()) return std::nullopt;

  const ConnectionTiming chosen = choose_connection(std::move(answered));
  log::info("Selected fastest connection: " + chosen.uri, kComponent);
  std::string out = "{\"uri\": ";
  json::append_escaped(out, chosen.uri);
  out += ", \"responseTime\": " + std::to_string(chosen.responseTime) + "}";
  return out;
}

}  // namespace catalog::plex

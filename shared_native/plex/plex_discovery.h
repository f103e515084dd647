#pragma once
// The account's servers and the choice of the address to talk to one of
// them.
//
// Calls block the calling thread: one request for the resource list (60 s),
// one probe per connection one after another (5 s each) for the choice.
// nullopt is the failure result. Any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace catalog::plex {

// One connection that answered its probe.
struct ConnectionTiming {
  std::string uri;
  int64_t responseTime = 0;  // whole milliseconds
  bool local = false;        // is_local_address(uri)
};

// GET /api/v2/resources at the account service: the devices whose
// "provides" names "server", compact, as a JSON array ("[]" when the answer
// has no device list).
std::optional<std::string> list_resources(const char* client_identifier, const char* account_token);

// Probes "<uri>/identity" of every connection (a JSON array of objects with
// "uri", or an object holding it as "connections") and answers
// {"uri": "...", "responseTime": n} for the chosen one.
std::optional<std::string> find_fastest_connection(const char* connections_json, const char* token);

// Sorts by time and picks the first local connection less than 200 ms
// slower than the fastest, else the fastest. `timings` must not be empty.
ConnectionTiming choose_connection(std::vector<ConnectionTiming> timings);

}  // namespace catalog::plex

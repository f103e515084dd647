#pragma once
// The request record that the local server hands to route handlers.
//
// `parse` fills method, path and headers from a request head; the server
// fills body, remote_addr and is_loopback. Handlers receive the record by
// const reference and never change it. Plain value type; no thread rules.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vp {

struct HttpRequest {
  std::string method;       // as sent, not upper-cased
  std::string path;         // request target, query included; absolute form reduced to its path
  std::string body;         // bytes of the body (the server bounds its size)
  std::string remote_addr;  // numeric peer address text, empty when unknown
  // The trusted-client flag: the peer is on a loopback address of this
  // machine and the request names this server itself (Host, and Origin when
  // present), so a web page in a local browser cannot borrow the trust.
  bool is_loopback = false;
  std::unordered_map<std::string, std::string> headers;  // lower-case names, trimmed values

  // Parses the head (bytes up to and including the empty line). Never fails:
  // malformed input leaves fields empty.
  static HttpRequest parse(std::string_view head);

  // The value stored under `name`, else under its lower-cased form.
  std::optional<std::string> get_header(std::string_view name) const;
  // Decoded value of the first query parameter called exactly `name`
  // ("+" is a space, "%XY" a byte).
  std::optional<std::string> get_query_param(std::string_view name) const;
  // Non-empty segments of the target before "?".
  std::vector<std::string> split_path() const;
};

}  // namespace vp

#pragma once
// The outcome of one HTTP client operation, returned by value.
//
// A transfer failure leaves status_code 0 and a non-empty error; every HTTP
// answer, also 4xx and 5xx, leaves error empty and sets status_code. A 304
// keeps status_code 304 and sets cache_hit.

#include <cstdint>
#include <map>
#include <string>

namespace catalog::http {

// Why a download was given up by its guard (http_client.h); kNone for every
// other outcome, also for libcurl's own errors.
enum class TransferAbort { kNone, kCancelled, kStalled, kTooLarge, kTimedOut };

// Header fields by name: byte-wise order, case-sensitive keys.
using HeaderMap = std::map<std::string, std::string>;

struct HttpResult {
  int32_t status_code = 0;  // last response after redirects; 0 when none arrived; 200 for a fresh cache answer
  std::string body;         // decoded body; empty when download wrote it to file_path
  HeaderMap headers;        // fields of every response of the transfer, the later of a name wins
  std::string error;        // empty unless the transfer failed
  bool cache_hit = false;   // body or file comes from the cache (fresh entry or 304)
  std::string file_path;    // download only: the body file in the cache folder
  TransferAbort abort = TransferAbort::kNone;  // download only
  // The answer's headers came but the connection ended before its body did
  // (fewer bytes than its Content-Length, a broken chunk, a reset).
  bool cut_off = false;
};

}  // namespace catalog::http

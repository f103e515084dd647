#pragma once
// Reads the head of an M3U playlist over HTTP, only as far as it takes to
// know that the address serves a playlist: the transfer ends as soon as the
// first #EXTINF entry with its stream URL has been read, so a test of a
// provider with a large playlist costs one small read and leaves the whole
// download to the sync.
//
// An answer other than 2xx ends at its status line (its page is never read).
// A playlist without any entry is read to its end, so the length of what it
// holds can be told. Runs on a handle of the CurlHandlePool with the core's
// transfer policy (http and https only, also after redirects).
//
// Synchronous; any thread, also several at once. Never throws for HTTP or
// transfer problems: they are in the result.

#include <cstdint>
#include <string>

#include "http/http_result.h"

namespace catalog::http {

struct PlaylistProbe {
  int32_t status_code = 0;  // the final answer's status; 0 when none arrived
  std::string error;        // the transfer's failure; empty when an answer arrived
  bool found_entry = false;  // an entry with its URL was read
  uint64_t bytes_read = 0;   // body bytes read before the transfer ended
  // What was read, counted in UTF-16 code units (as the UI measures text).
  uint64_t text_length = 0;
};

PlaylistProbe probe_playlist(const std::string& url, const HeaderMap& headers, uint32_t timeout_seconds);

}  // namespace catalog::http

#pragma once
// Stand-alone fetches on a handle of their own (not the pool): the in-memory
// download that the URL ingest functions use, and the reachability test of
// slots 41 and 42. Both log through the log sink (context "NativeCurl") with
// credentials masked, and may be called from any thread at once.

#include <string>

namespace catalog::http {

// Fetches `url` (redirects followed, 300 s limit, body as sent: no content
// decoding) into `buffer`. True only when the transfer completed with a 2xx
// final status: then `buffer` holds the whole body. False for a transfer
// failure or any other status; `buffer` is then untouched.
bool download_to_string(const char* url, std::string& buffer);

// HEAD request (redirects followed, 30 s limit): true exactly when the
// transfer succeeded and the final status is 200.
bool test_url(const std::string& url);

}  // namespace catalog::http

#pragma once
// What the local server answers a player when the upstream could not give a
// resource: the upstream's refusal passed on as it stands (404, 403, 410),
// any other failing answer as 502, no answer as 502 (refused, reset) or 504
// (time ran out). A player then fails at once with the true cause instead of
// waiting on an empty answer and asking again.

#include <cstdint>
#include <optional>

#include "server/http_response.h"

namespace vp {

struct HttpFetchResult;

// Statuses that say the resource is not there for this client: asking again
// before a new playback cannot help and only loads the upstream.
bool is_lasting_refusal(int32_t upstream_status);

// The status to answer for a fetch that gave `result` (none: no answer);
// 0 when the result is a success (2xx).
int32_t failure_status(const std::optional<HttpFetchResult>& result, bool timed_out);

// A short plain-text answer of that status.
HttpResponse failure_response(int32_t status);

}  // namespace vp

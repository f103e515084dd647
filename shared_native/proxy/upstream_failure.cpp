/*
 * Reduces the outcome of an upstream fetch to a single status and builds the player's answer from
 * it. failure_status comes first, and its 0 means there is no failure to report; failure_response
 * then takes a status that is not 0.
 */
#include "proxy/upstream_failure.h"

#include <string>
#include <vector>

#include "proxy/http_fetcher.h"

namespace vp {

bool is_lasting_refusal(int32_t upstream_status) {
  return upstream_status == 403 || upstream_status == 404 || upstream_status == 410;
}

int32_t failure_status(const std::optional<HttpFetchResult>& result, bool timed_out) {
  // timed_out counts only when there is no result; a fetch that brought an answer is judged by its
  // status alone.
  if (!result) return timed_out ? 504 : 502;
  if (result->status >= 200 && result->status <= 299) return 0;
  if (is_lasting_refusal(result->status)) return result->status;
  return 502;
}

HttpResponse failure_response(int32_t status) {
  const char* reason = "Bad Gateway";
  const char* text = "Upstream failed";
  switch (status) {
    case 403:
      reason = "Forbidden";
      text = "Upstream refused access (403)";
      break;
    case 404:
      reason = "Not Found";
      text = "Upstream has no such resource (404)";
      break;
    case 410:
      reason = "Gone";
      text = "Upstream resource is gone (410)";
      break;
    case 504:
      reason = "Gateway Timeout";
      text = "No answer from upstream";
      break;
    default:
      // Rewritten so that the number agrees with the default reason and text: a status of 500 goes
      // out as 502.
      status = 502;
      break;
  }
  HttpResponse response;
  response.status = status;
  response.reason = reason;
  std::string body = text;
  response.body.assign(body.begin(), body.end());
  response.headers["Content-Type"] = "text/plain";
  response.headers["Content-Length"] = std::to_string(response.body.size());
  response.headers["Connection"] = "close";
  return response;
}

}  // namespace vp

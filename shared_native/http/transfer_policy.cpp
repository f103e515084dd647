#include "http/transfer_policy.h"

#include <curl/curl.h>

#include "http/ca_bundle.h"

namespace catalog::http {

void apply_transfer_policy(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  apply_ca_bundle(handle);
}

}  // namespace catalog::http

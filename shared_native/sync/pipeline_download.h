#pragma once
// Catalogue and guide downloads of the pipelines: always through the HTTP
// cache, so the body lands in the cache's body file for the URL and is
// ingested from there.

#include <string>

#include "http/http_client.h"

namespace catalog::sync {

struct PipelineDownload {
  std::string url;
  http::HttpResult result;
  // A 200, or an answer from the cache (fresh entry or 304), with a body file.
  bool ok = false;
};

PipelineDownload download_for_ingest(http::HttpClient& client, const std::string& url);

// " (Status: N)" when a status arrived, " Error: text" when the transfer
// failed, then " URL: " and the URL with its credentials masked.
std::string failure_suffix(const PipelineDownload& download);

// The provider's URL with "/" appended when it does not end in one.
std::string with_trailing_slash(const std::string& url);

}  // namespace catalog::sync

#include "sync/pipeline_download.h"

#include "frame/credential_mask.h"

namespace catalog::sync {

PipelineDownload download_for_ingest(http::HttpClient& client, const std::string& url) {
  PipelineDownload out;
  out.url = url;
  out.result = client.download(url, {}, true);
  out.ok = (out.result.status_code == 200 || out.result.cache_hit) && !out.result.file_path.empty();
  return out;
}

std::string failure_suffix(const PipelineDownload& download) {
  std::string text;
  if (download.result.status_code > 0) text += " (Status: " + std::to_string(download.result.status_code) + ")";
  if (!download.result.error.empty()) text += " Error: " + download.result.error;
  return text + " URL: " + log::mask_credentials(download.url);
}

std::string with_trailing_slash(const std::string& url) {
  if (!url.empty() && url.back() == '/') return url;
  return url + "/";
}

}  // namespace catalog::sync

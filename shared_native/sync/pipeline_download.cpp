#include "sync/pipeline_download.h"

#include <cstdlib>

#include "frame/credential_mask.h"
#include "ingest/ingest_limits.h"

namespace catalog::sync {

uint32_t download_stall_seconds() {
  constexpr uint32_t kDefault = 30;
  const char* text = std::getenv("CATALOG_DOWNLOAD_STALL_SECONDS");
  if (!text || !*text) return kDefault;
  const uint64_t value = ingest::parse_limit(text);
  return value > 0 && value < 86400 ? static_cast<uint32_t>(value) : kDefault;
}

PipelineDownload download_for_ingest(http::HttpClient& client, const std::string& url,
                                     const std::atomic<bool>* cancel, uint64_t max_bytes,
                                     std::function<void(uint64_t, uint64_t)> on_bytes) {
  PipelineDownload out;
  out.url = url;
  out.stall_seconds = download_stall_seconds();
  out.max_bytes = max_bytes;
  http::DownloadGuard guard{cancel, out.stall_seconds, max_bytes, std::move(on_bytes)};
  out.result = client.download(url, {}, true, guard);
  out.ok = (out.result.status_code == 200 || out.result.cache_hit) && !out.result.file_path.empty();
  return out;
}

std::string failure_suffix(const PipelineDownload& download) {
  std::string text;
  if (download.result.status_code > 0) text += " (Status: " + std::to_string(download.result.status_code) + ")";
  if (!download.result.error.empty()) text += " Error: " + download.result.error;
  return text + " URL: " + log::mask_credentials(download.url);
}

std::string size_text(uint64_t bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

namespace {
std::string too_large_text(uint64_t max_bytes) {
  return "The download is larger than the limit of " + size_text(max_bytes);
}
}  // namespace

std::string download_failure_text(const PipelineDownload& download) {
  const http::HttpResult& result = download.result;
  switch (result.abort) {
    case http::TransferAbort::kCancelled:
      return {};
    case http::TransferAbort::kStalled:
      return "The download stalled: nothing arrived for " + std::to_string(download.stall_seconds) + " s";
    case http::TransferAbort::kTooLarge:
      return too_large_text(download.max_bytes);
    case http::TransferAbort::kTimedOut:
      return "The download took too long and was given up";
    case http::TransferAbort::kNone:
      break;
  }
  if (result.status_code == 401 || result.status_code == 403) {
    return "The server refused the account (status " + std::to_string(result.status_code) + ")";
  }
  if (result.status_code > 0) return "The server answered with status " + std::to_string(result.status_code);
  return "The download failed: " + (result.error.empty() ? std::string("no answer") : result.error);
}

std::string ingest_failure_text(const content::IngestOutcome& outcome, SourceKind kind, uint64_t max_bytes) {
  using content::IngestProblem;
  switch (outcome.problem) {
    case IngestProblem::kNone:
    case IngestProblem::kSkipped:
      return {};
    case IngestProblem::kTooLarge:
      return too_large_text(max_bytes);
    case IngestProblem::kStorage:
      return (kind == SourceKind::kGuide ? "The guide could not be saved: " : "The catalogue could not be saved: ") +
             outcome.detail;
    case IngestProblem::kNothingParsed:
    case IngestProblem::kBrokenData:
      break;
  }
  const bool broken = outcome.problem == IngestProblem::kBrokenData;
  switch (kind) {
    case SourceKind::kPlaylist:
      return "The playlist is not an M3U playlist";
    case SourceKind::kPanel:
      return broken ? "The panel's answer is not valid JSON" : "The panel's answer lists no channels";
    case SourceKind::kLineup:
      return "The tuner's line-up lists no channels";
    case SourceKind::kGuide:
      return "The guide file is cut short or broken";
  }
  return {};
}

std::string with_trailing_slash(const std::string& url) {
  if (!url.empty() && url.back() == '/') return url;
  return url + "/";
}

}  // namespace catalog::sync

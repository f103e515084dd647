#pragma once
// Catalogue and guide downloads of the pipelines: always through the HTTP
// cache, so the body lands in the cache's body file for the URL and is
// ingested from there; and the texts that tell the user why a download or
// an ingest failed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "http/http_client.h"
#include "ingest/ingest_outcome.h"

namespace catalog::sync {

struct PipelineDownload {
  std::string url;
  http::HttpResult result;
  // A 200, or an answer from the cache (fresh entry or 304), with a body file.
  bool ok = false;
  uint32_t stall_seconds = 0;
  uint64_t max_bytes = 0;
};

// Seconds without a byte after which a download is given up as stalled:
// CATALOG_DOWNLOAD_STALL_SECONDS when it holds a positive number, else 30.
uint32_t download_stall_seconds();

// `max_bytes` 0: no limit. A set `cancel` ends the transfer within about a
// second. `on_bytes` hears the transfer's progress (http::DownloadGuard).
PipelineDownload download_for_ingest(http::HttpClient& client, const std::string& url,
                                     const std::atomic<bool>* cancel, uint64_t max_bytes,
                                     std::function<void(uint64_t, uint64_t)> on_bytes = {});

// " (Status: N)" when a status arrived, " Error: text" when the transfer
// failed, then " URL: " and the URL with its credentials masked.
std::string failure_suffix(const PipelineDownload& download);

// Why the download failed, in the user's words; empty when it was cancelled.
std::string download_failure_text(const PipelineDownload& download);

// What the user is told about a file that did not ingest.
enum class SourceKind { kPlaylist, kPanel, kLineup, kGuide };
std::string ingest_failure_text(const content::IngestOutcome& outcome, SourceKind kind, uint64_t max_bytes);

// "<n> MiB" (or "<n> GiB" for whole GiB).
std::string size_text(uint64_t bytes);

// The provider's URL with "/" appended when it does not end in one.
std::string with_trailing_slash(const std::string& url);

}  // namespace catalog::sync

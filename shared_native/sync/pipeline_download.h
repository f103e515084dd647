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
#include "ingest/outcome_of.h"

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

// Whether the body file begins as an HTML page does: the login or error page
// some panels and portals answer with a 200 in place of their data.
bool body_is_web_page(const PipelineDownload& download);

// Whether a plain-text playlist ends inside an entry: its last line has no
// line break, or its last entry has no address. A transfer that ends with
// the connection at a line's middle looks whole to HTTP when the server's
// Content-Length counted only what it sent.
bool playlist_cut_mid_entry(const std::string& path);

// What the user is told about a file that did not ingest.
enum class SourceKind { kPlaylist, kPanel, kLineup, kGuide };
std::string ingest_failure_text(const content::IngestOutcome& outcome, SourceKind kind, uint64_t max_bytes);

// Why one list of a panel (movies, series, a kind's categories) was not
// taken while the sync went on: "<what>: <reason>; the earlier ones were
// kept". Empty when the outcome is no failure.
std::string part_download_failure_text(const std::string& what, const PipelineDownload& download);
std::string part_ingest_failure_text(const std::string& what, const content::IngestOutcome& outcome,
                                     uint64_t max_bytes);

// "<n> MiB" (or "<n> GiB" for whole GiB).
std::string size_text(uint64_t bytes);

// The provider's URL with "/" appended when it does not end in one.
std::string with_trailing_slash(const std::string& url);

}  // namespace catalog::sync

// The M3U and HDHomeRun pipelines: one download, one ingest, skipped while
// the provider's channels are present and not expired.
#include "frame/logger.h"
#include "sync/pipeline_download.h"
#include "sync/sync_engine.h"

namespace catalog::sync {

bool SyncEngine::sync_m3u(const content::ProviderRecord& row, ProgressCallback callback, bool force) {
  if (!force && content_store->has_content(row.id, "channels", std::nullopt) && !content_expired(row)) return true;
  report(callback, row.name, SyncStage::Channels, "Downloading M3U...");
  const std::string url = !row.m3u_url.empty() ? row.m3u_url : row.url;
  if (url.empty()) {
    log::error("M3U provider '" + row.name + "' has empty m3u_url and url. Skipping sync.", kComponent);
    return false;
  }
  const auto download = download_for_ingest(*http_client, url);
  if (!download.ok) {
    log::error("M3U download failed for " + row.name + failure_suffix(download), kComponent);
    return false;
  }
  content_store->ingest_m3u_from_file(row.id, download.result.file_path);
  return true;
}

bool SyncEngine::sync_hdhomerun(const content::ProviderRecord& row, ProgressCallback callback, bool force) {
  if (!force && content_store->has_content(row.id, "channels", std::nullopt) && !content_expired(row)) return true;
  report(callback, row.name, SyncStage::Channels, "Downloading HDHomeRun lineup...");
  if (row.url.empty()) return false;
  const auto download = download_for_ingest(*http_client, with_trailing_slash(row.url) + "lineup.json");
  if (!download.ok) {
    log::error("HDHomeRun lineup download failed for " + row.name + failure_suffix(download), kComponent);
    return false;
  }
  content_store->ingest_hdhomerun_lineup_from_file(row.id, download.result.file_path);
  return true;
}

}  // namespace catalog::sync

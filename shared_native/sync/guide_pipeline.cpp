// The guide pipeline: finds the provider's XMLTV address (its own guide URL,
// the panel's xmltv.php, or an HDHomeRun device's guide.php), downloads it
// and streams it into the guide store, keeping 12 hours of past and 48 hours
// of future programmes.
#include <simdjson.h>

#include <filesystem>

#include "content/provider_kind.h"
#include "frame/byte_order_mark.h"
#include "frame/logger.h"
#include "frame/text_util.h"
#include "sync/pipeline_download.h"
#include "sync/sync_engine.h"
#include "xtream/url_builders.h"

namespace catalog::sync {

namespace {

// The DeviceAuth text of a device's discover.json answer; empty when absent.
std::string device_auth(http::HttpClient& client, const std::string& base) {
  const auto answer = client.get(base + "discover.json", {}, false, 60);
  if (answer.status_code != 200) return {};
  std::string_view body = answer.body;
  body = util::without_bom(body);
  try {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(body.data(), body.size()).get(root) != simdjson::SUCCESS) return {};
    std::string_view auth;
    if (root["DeviceAuth"].get(auth) != simdjson::SUCCESS) return {};
    return std::string(auth);
  } catch (const std::exception&) {
    log::warning("Failed to parse HDHomeRun discover.json", kComponent);
    return {};
  }
}

}  // namespace

bool SyncEngine::sync_epg(const content::ProviderRecord& row, ProgressCallback callback, bool force) {
  if (!row.epg_enabled) return true;
  if (!force && row.last_epg_updated > 0 &&
      now_seconds() - row.last_epg_updated < setting_int("sync.epg_expiration_hours", 4) * 3600) {
    return true;
  }
  report(callback, row.name, SyncStage::Epg, "Downloading EPG...");
  std::string guide_url = row.xmltv_url;
  const content::ProviderKind kind = content::provider_kind(row.type);
  if (kind == content::ProviderKind::kHdHomeRun && !row.url.empty()) {
    const std::string base = with_trailing_slash(row.url);
    const std::string auth = device_auth(*http_client, base);
    if (!auth.empty()) {
      guide_url = base + "guide.php?DeviceAuth=" + auth;
      log::info("Using HDHomeRun guide.php with DeviceAuth", kComponent);
    }
  }
  if (kind == content::ProviderKind::kXtream && (guide_url.empty() || guide_url == row.url)) {
    if (row.username.empty() || row.password.empty()) {
      log::warning("Xtream provider '" + row.name + "' has empty credentials. Skipping EPG sync.", kComponent);
      return false;
    }
    if (row.url.empty()) return false;
    guide_url = xtream::xmltv_url(row.url, row.username, row.password);
  }
  if (guide_url.empty()) return false;
  if (!epg_store) {
    log::warning("No guide store attached; EPG sync skipped for " + row.name, kComponent);
    return false;
  }
  const auto download =
      fetch(guide_url, guide_limit(), transfer_progress(callback, row.name, SyncStage::Epg, "Downloading EPG..."));
  if (!download.ok) {
    log::warning("EPG download failed for " + row.name + failure_suffix(download), kComponent);
    // Many panels offer no guide at all: only a guide that was on its way
    // and then failed is worth a failure.
    const auto abort = download.result.abort;
    if (download.result.cut_off || abort == http::TransferAbort::kStalled ||
        abort == http::TransferAbort::kTooLarge || abort == http::TransferAbort::kTimedOut) {
      if (guide_failure.empty()) guide_failure = download_failure_text(download);
    }
    return false;
  }
  report(callback, row.name, SyncStage::Epg, "Ingesting EPG...", 0.5);
  std::function<void(uint64_t)> on_read;
  if (auto progress = transfer_progress(callback, row.name, SyncStage::Epg, "Ingesting EPG...")) {
    std::error_code error;
    const uint64_t file_size = std::filesystem::file_size(download.result.file_path, error);
    const uint64_t size = error ? 0 : file_size;
    // A compressed guide reads to more than its file's size: no fraction then.
    on_read = [progress, size](uint64_t read) { progress(read, read <= size ? size : 0); };
  }
  try {
    epg_store->ingest_xmltv_file_streaming(download.result.file_path, 12, 48, false, on_read);
  } catch (const std::exception& e) {
    log::error("EPG ingest failed for " + row.name + ": " + e.what(), kComponent);
    const auto outcome = content::outcome_of_current_exception();
    if (guide_failure.empty()) guide_failure = ingest_failure_text(outcome, SourceKind::kGuide, guide_limit());
    return false;
  }
  return true;
}

}  // namespace catalog::sync

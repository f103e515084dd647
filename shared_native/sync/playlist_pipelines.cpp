// The M3U and HDHomeRun pipelines: one download, one ingest, skipped while
// the provider's channels are present and not expired.
#include "frame/logger.h"
#include "sync/pipeline_download.h"
#include "sync/sync_engine.h"

namespace catalog::sync {

namespace {

// Runs a file ingest that answers its row count and throws on failure.
template <typename Ingest>
content::IngestOutcome run_counted(Ingest ingest) {
  // Success and failure both come out as an IngestOutcome, so the pipelines have a single result
  // to test. The ingest must be called inside the try, and the exception must be translated inside
  // the handler, while it is still the current one.
  try {
    return content::outcome_of_count(ingest());
  } catch (...) {
    return content::outcome_of_current_exception();
  }
}

}  // namespace

// True means the channels were stored or were still fresh enough to skip. Each path that returns
// false calls note_failure first, which supplies the reason for the user.
bool SyncEngine::sync_m3u(const content::ProviderRecord& row, ProgressCallback callback, bool force) {
  if (!force && content_store->has_content(row.id, "channels", std::nullopt) && !content_expired(row)) return true;
  report(callback, row.name, SyncStage::Channels, "Downloading M3U...");
  // The playlist's own address wins, and the general one is used only when it is empty.
  const std::string url = !row.m3u_url.empty() ? row.m3u_url : row.url;
  if (url.empty()) {
    log::error("M3U provider '" + row.name + "' has empty m3u_url and url. Skipping sync.", kComponent);
    note_failure("The provider has no playlist address");
    return false;
  }
  const auto download =
      fetch(url, catalogue_limit(), transfer_progress(callback, row.name, SyncStage::Channels, "Downloading M3U..."));
  if (!download.ok) {
    log::error("M3U download failed for " + row.name + failure_suffix(download), kComponent);
    note_failure(download_failure_text(download));
    return false;
  }
  // A cut playlist can still parse as a shorter one, so the file is tested before the ingest can
  // touch the stored channels.
  if (playlist_cut_mid_entry(download.result.file_path)) {
    log::error("M3U download for " + row.name + " ends inside an entry; the catalogue is kept", kComponent);
    note_failure("The playlist was cut off before its end");
    return false;
  }
  const auto outcome =
      run_counted([&] { return content_store->ingest_m3u_from_file(row.id, download.result.file_path); });
  if (outcome.ok()) {
    // The reported number is counted in the store after the ingest, not taken from the ingest's
    // own answer.
    report_stored(callback, row.name, SyncStage::Channels, provider_counts(row.id).channels);
    return true;
  }
  log::error("M3U ingest failed for " + row.name + (outcome.detail.empty() ? "" : ": " + outcome.detail), kComponent);
  // The limit named here is the one given to fetch above, so a text about size quotes the right
  // number.
  note_failure(ingest_failure_text(outcome, SourceKind::kPlaylist, catalogue_limit()));
  return false;
}

// Follows the same steps as sync_m3u, without the test for a cut file, which knows only playlists.
// Broken and empty line-ups get the same text.
bool SyncEngine::sync_hdhomerun(const content::ProviderRecord& row, ProgressCallback callback, bool force) {
  if (!force && content_store->has_content(row.id, "channels", std::nullopt) && !content_expired(row)) return true;
  report(callback, row.name, SyncStage::Channels, "Downloading HDHomeRun lineup...");
  // Tested before the address is built, as an empty URL would turn into "/lineup.json".
  if (row.url.empty()) {
    note_failure("The provider has no tuner address");
    return false;
  }
  const auto download = fetch(with_trailing_slash(row.url) + "lineup.json", catalogue_limit(),
                              transfer_progress(callback, row.name, SyncStage::Channels, "Downloading HDHomeRun lineup..."));
  if (!download.ok) {
    log::error("HDHomeRun lineup download failed for " + row.name + failure_suffix(download), kComponent);
    note_failure(download_failure_text(download));
    return false;
  }
  const auto outcome = run_counted(
      [&] { return content_store->ingest_hdhomerun_lineup_from_file(row.id, download.result.file_path); });
  if (outcome.ok()) {
    report_stored(callback, row.name, SyncStage::Channels, provider_counts(row.id).channels);
    return true;
  }
  log::error("HDHomeRun lineup ingest failed for " + row.name +
                 (outcome.detail.empty() ? "" : ": " + outcome.detail),
             kComponent);
  note_failure(ingest_failure_text(outcome, SourceKind::kLineup, catalogue_limit()));
  return false;
}

}  // namespace catalog::sync

// The Xtream pipeline: the account's login answer, categories of the three
// kinds, then live channels, movies and series, and the guide last (the
// largest and least urgent download: each list is usable once stored, not
// once the guide is). The live step alone decides success; a refused
// account, or a 401 or 403 on any category list, ends the pipeline as failed.
#include <optional>

#include "frame/logger.h"
#include "sync/pipeline_download.h"
#include "sync/sync_engine.h"
#include "sync/xtream_account_gate.h"
#include "xtream/url_builders.h"

namespace catalog::sync {

namespace {

struct XtreamRun {
  const content::ProviderRecord& row;
  const ProgressCallback& callback;
  bool force;
  bool categories_ok = false;
  bool authentication_failed = false;
};

// Kinds the panel answered with a non-empty list, written back so that an
// unforced pass does not fetch a kind the panel does not offer again.
std::string offered_kinds_text(bool live, bool vod, bool series) {
  std::string out;
  for (auto [offered, kind] : {std::pair{live, "live"}, std::pair{vod, "vod"}, std::pair{series, "series"}}) {
    if (!offered) continue;
    out += (out.empty() ? "" : ",");
    out += kind;
  }
  return out;
}

// The user's name of a kind's category list.
std::string category_list_name(const std::string& kind) {
  if (kind == "vod") return "Movie categories";
  if (kind == "series") return "Series categories";
  return "Channel categories";
}

}  // namespace

bool SyncEngine::sync_xtream(const content::ProviderRecord& row, ProgressCallback callback, bool force) {
  if (row.username.empty() || row.password.empty()) {
    log::error("Xtream provider '" + row.name + "' has empty username or password. Skipping sync.", kComponent);
    log::error("  Provider ID: " + std::to_string(row.id) + ", URL: " + row.url, kComponent);
    note_failure("Missing credentials");
    return false;
  }
  if (row.url.empty()) {
    log::error("Xtream provider '" + row.name + "' has empty URL. Skipping sync.", kComponent);
    note_failure("Missing URL");
    return false;
  }
  log::info("Starting Xtream sync for provider: " + row.name + " (ID: " + std::to_string(row.id) + ")", kComponent);
  XtreamRun run{row, callback, force};
  // Asked once, before the first list this pass fetches: a pass with
  // nothing to fetch leaves the panel alone.
  std::optional<bool> refused_account;
  auto account_refused = [&] {
    if (!refused_account) {
      report(callback, row.name, SyncStage::Categories, "Checking the account...");
      const auto refusal = xtream_account_refusal(*http_client, row);
      if (refusal) {
        note_failure(refusal->reason);
        account_refused_in_run = refusal->refused;
      }
      refused_account = refusal.has_value();
    }
    return *refused_account;
  };
  auto panel_action = [&](const std::string& action) {
    return xtream::action_url(row.url, row.username, row.password, action);
  };

  for (const char* kind : {"live", "vod", "series"}) {
    const std::string type = kind;
    if (force || content_expired(row) || !content_store->has_content(row.id, "categories", type)) {
      if (account_refused()) return false;
      report(callback, row.name, SyncStage::Categories, "Fetching " + type + " categories...");
      const auto download = fetch(panel_action("get_" + type + "_categories"), catalogue_limit());
      if (download.ok && body_is_web_page(download)) {
        // A login or error page in place of the panel's data: every later
        // list would be one as well.
        log::error("The panel answered " + row.name + "'s " + type + " categories with a web page", kComponent);
        note_failure("The panel answered with a web page instead of its lists");
        return false;
      }
      if (download.ok) {
        const auto outcome =
            content_store->ingest_xtream_categories_from_file(row.id, type, download.result.file_path);
        if (outcome.problem != content::IngestProblem::kNothingParsed ||
            content_store->has_content(row.id, "categories", type)) {
          note_part_failure(part_ingest_failure_text(category_list_name(type), outcome, catalogue_limit()));
        }
        run.categories_ok = true;
      } else {
        note_part_failure(part_download_failure_text(category_list_name(type), download));
        log::warning("Failed to fetch " + type + " categories for " + row.name + failure_suffix(download), kComponent);
        const int status = download.result.status_code;
        if (status == 401 || status == 403) {
          run.authentication_failed = true;
          note_failure(download_failure_text(download));
        }
        // A stalled panel would stall every later step as well.
        if (download.result.abort == http::TransferAbort::kStalled) {
          note_failure(download_failure_text(download));
          return false;
        }
      }
    } else {
      run.categories_ok = true;
    }
    if (cancel_requested || run.authentication_failed) return !run.authentication_failed && run.categories_ok;
  }

  // Which kinds the panel has answered with rows; a kind not fetched keeps
  // what was recorded before.
  bool offers_live = offers_kind(row, "live");
  bool offers_vod = offers_kind(row, "vod");
  bool offers_series = offers_kind(row, "series");
  auto record_offers = [&] {
    const std::string text = offered_kinds_text(offers_live, offers_vod, offers_series);
    if (text == row.supported_content_types) return;
    content::ProviderSyncColumns columns;
    columns.supported_content_types = text;
    content_store->update_provider_sync_columns(row.id, columns);
  };

  bool result = true;
  if (force || !content_store->has_content(row.id, "channels", std::nullopt) || content_expired(row)) {
    if (account_refused()) return false;
    report(callback, row.name, SyncStage::Channels, "Fetching live channels...");
    const auto download = fetch(panel_action("get_live_streams"), catalogue_limit(),
                                transfer_progress(callback, row.name, SyncStage::Channels, "Fetching live channels..."));
    if (download.ok) {
      const auto outcome = content_store->ingest_xtream_live_from_file(row.id, download.result.file_path);
      offers_live = content_store->has_content(row.id, "channels", std::nullopt);
      if (!outcome.ok() && outcome.problem != content::IngestProblem::kSkipped) {
        note_failure(ingest_failure_text(outcome, SourceKind::kPanel, catalogue_limit()));
        result = false;
      } else {
        report_stored(callback, row.name, SyncStage::Channels, provider_counts(row.id).channels);
      }
    } else {
      log::warning("Failed to fetch live channels for " + row.name + failure_suffix(download), kComponent);
      note_failure(download_failure_text(download));
      result = false;
    }
  }
  if (cancel_requested) return result;

  // Movies and series: a list not taken leaves the channels' result as it
  // is and becomes the sync's status (that kind keeps its earlier rows).
  using FileIngest = content::IngestOutcome (content::ContentStore::*)(int64_t, const std::string&);
  auto fetch_optional_list = [&](const char* table, SyncStage stage, const char* message, const char* action,
                                 FileIngest ingest, const char* failure, bool& offered) {
    if (!needs_kind(row, table, table, force)) return;
    if (account_refused()) {
      result = false;
      return;
    }
    report(callback, row.name, stage, message);
    const auto download =
        fetch(panel_action(action), catalogue_limit(), transfer_progress(callback, row.name, stage, message));
    const std::string what = std::string(table) == "vod" ? "Movies" : "Series";
    if (!download.ok) {
      log::warning(std::string(failure) + row.name + failure_suffix(download), kComponent);
      note_part_failure(part_download_failure_text(what, download));
      return;
    }
    const auto outcome = (content_store.get()->*ingest)(row.id, download.result.file_path);
    offered = content_store->has_content(row.id, table, std::nullopt);
    // An empty list is a panel without the kind, unless it replaced a list
    // the provider had (which the ingest keeps).
    if (outcome.problem != content::IngestProblem::kNothingParsed || offered) {
      note_part_failure(part_ingest_failure_text(what, outcome, catalogue_limit()));
    }
    report_stored(callback, row.name, stage, content_store->count_content(row.id, table, std::nullopt));
  };
  fetch_optional_list("vod", SyncStage::Vod, "Fetching movies...", "get_vod_streams",
                      &content::ContentStore::ingest_xtream_vod_from_file, "Failed to fetch VOD for ", offers_vod);
  if (cancel_requested) return result;
  fetch_optional_list("series", SyncStage::Series, "Fetching series...", "get_series",
                      &content::ContentStore::ingest_xtream_series_from_file, "Failed to fetch series for ",
                      offers_series);
  if (result) record_offers();
  if (cancel_requested) return result;
  if (result && row.epg_enabled) sync_epg(row, callback, force);
  return result;
}

}  // namespace catalog::sync

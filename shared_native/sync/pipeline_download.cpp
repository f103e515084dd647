/*
 * Runs the pipelines' downloads and words what the user reads when one fails. download_for_ingest
 * stores the limits it ran under beside the result, and the text functions read them back from
 * there, so a message quotes the limit that applied to that transfer. Between a finished download
 * and its ingest, the body file itself can be tested for a web page or a cut playlist, because a
 * 200 says nothing about the content. An empty failure text means there is nothing to tell. No
 * function here keeps state between calls.
 */
#include "sync/pipeline_download.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "frame/credential_mask.h"
#include "ingest/ingest_limits.h"

namespace catalog::sync {

uint32_t download_stall_seconds() {
  constexpr uint32_t kDefault = 30;
  const char* text = std::getenv("CATALOG_DOWNLOAD_STALL_SECONDS");
  if (!text || !*text) return kDefault;
  const uint64_t value = ingest::parse_limit(text);
  // The range is tested before the narrowing cast. A parsed 86399 is taken, while 0 and anything
  // from 86400 up give the default of 30.
  return value > 0 && value < 86400 ? static_cast<uint32_t>(value) : kDefault;
}

PipelineDownload download_for_ingest(http::HttpClient& client, const std::string& url,
                                     const std::atomic<bool>* cancel, uint64_t max_bytes,
                                     std::function<void(uint64_t, uint64_t)> on_bytes) {
  // Limits are copied into the answer as well as into the guard, since download_failure_text needs
  // them after the guard is gone. The cancel flag is handed on as a pointer and must outlive this
  // call.
  PipelineDownload out;
  out.url = url;
  out.stall_seconds = download_stall_seconds();
  out.max_bytes = max_bytes;
  http::DownloadGuard guard{cancel, out.stall_seconds, max_bytes, std::move(on_bytes)};
  out.result = client.download(url, {}, true, guard);
  // A cache hit counts whatever its status code is. The body file is required in both cases,
  // because the ingests read from its path and not from memory.
  out.ok = (out.result.status_code == 200 || out.result.cache_hit) && !out.result.file_path.empty();
  return out;
}

// The text begins with a space so that callers can append it straight to a provider's name. A
// status of 0 means none arrived and is left out.
std::string failure_suffix(const PipelineDownload& download) {
  std::string text;
  if (download.result.status_code > 0) text += " (Status: " + std::to_string(download.result.status_code) + ")";
  if (!download.result.error.empty()) text += " Error: " + download.result.error;
  return text + " URL: " + log::mask_credentials(download.url);
}

std::string size_text(uint64_t bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  // GiB is used only when nothing is lost: 2 GiB gives "2 GiB", but one and a half GiB gives "1536
  // MiB". Below that the division rounds down, so 1.5 MiB reads "1 MiB".
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

namespace {
std::string too_large_text(uint64_t max_bytes) {
  return "The download is larger than the limit of " + size_text(max_bytes);
}
}  // namespace

// Causes are tested from the most telling to the least: abort, cut-off, status, error text. A
// transfer stopped half way may already carry a 200, and testing the status first would hide the
// real cause. Call it only when `ok` is false, as a plain 200 would come out as "The server
// answered with status 200".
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
  if (result.cut_off) return "The download was cut off before its end";
  if (result.status_code == 401 || result.status_code == 403) {
    return "The server refused the account (status " + std::to_string(result.status_code) + ")";
  }
  if (result.status_code > 0) return "The server answered with status " + std::to_string(result.status_code);
  return "The download failed: " + (result.error.empty() ? std::string("no answer") : result.error);
}

// Size and storage problems are worded first because they do not depend on what was in the file.
// The two content problems leave the switch and are worded by source kind.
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
  // Only a panel's text tells broken data from an empty answer. The other kinds use one sentence
  // for both problems.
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

namespace {

// Up to `count` bytes of the file from `offset`; empty when it cannot be read.
std::string read_span(const std::string& path, std::streamoff offset, std::streamoff count) {
  std::ifstream in(path, std::ios::binary);
  if (!in || !in.seekg(offset)) return {};
  std::string out(static_cast<size_t>(count), '\0');
  in.read(out.data(), count);
  // A file shorter than `count` leaves zero padding at the end of the string, so it is cut to what
  // was read: 100 bytes of file with a count of 512 give 100 bytes.
  out.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return out;
}

// The text after a UTF-8 byte-order mark and leading white space.
std::string_view opening(std::string_view head) {
  // The mark goes first, as it stands before any white space. The returned view points into the
  // caller's bytes, which must outlive it.
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  const size_t first = head.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos ? std::string_view() : head.substr(first);
}

// Only `text` is folded to lower case, so `prefix` must be given in lower case or its capitals
// never match. The folding covers A to Z and ignores the locale.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool body_is_web_page(const PipelineDownload& download) {
  if (download.result.file_path.empty()) return false;
  // The bytes need a named string here, because `text` is only a view into them.
  const std::string head = read_span(download.result.file_path, 0, 512);
  const std::string_view text = opening(head);
  // The tags are tested without their closing bracket, so "<html lang=..." matches too.
  return starts_with_ascii_nocase(text, "<!doctype html") || starts_with_ascii_nocase(text, "<html") ||
         starts_with_ascii_nocase(text, "<head") || starts_with_ascii_nocase(text, "<body");
}

bool playlist_cut_mid_entry(const std::string& path) {
  // Only a file that begins as a playlist: anything else fails its ingest
  // with its own reason.
  if (opening(read_span(path, 0, 512)).substr(0, 4) != "#EXT") return false;
  // Opening at the end makes tellg answer the file's size. A file that cannot be opened counts as
  // size 0 and is not called cut.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  if (size <= 0) return false;
  constexpr std::streamoff kTail = 64 * 1024;
  // Only the last 64 KiB are read, which keeps the test cheap on a large playlist. A smaller file
  // is read from its start.
  const std::streamoff from = std::max<std::streamoff>(0, size - kTail);
  std::string_view tail;
  const std::string text = read_span(path, from, size - from);
  tail = text;
  if (tail.empty()) return false;
  if (tail.back() != '\n' && tail.back() != '\r') return true;
  // Blank lines at the end are dropped first, so they cannot hide an entry without its address.
  // "#EXTINF:-1,News" followed by two line breaks still gives "#EXTINF:-1,News" as the last line
  // and answers true, while an address there answers false.
  const size_t end = tail.find_last_not_of(" \t\r\n");
  if (end == std::string_view::npos) return false;
  tail = tail.substr(0, end + 1);
  const size_t line_start = tail.find_last_of("\r\n");
  const std::string_view last_line = line_start == std::string_view::npos ? tail : tail.substr(line_start + 1);
  return starts_with_ascii_nocase(last_line, "#extinf");
}

std::string part_download_failure_text(const std::string& what, const PipelineDownload& download) {
  const http::HttpResult& result = download.result;
  if (download.ok || result.abort == http::TransferAbort::kCancelled) return {};
  // A panel without the list answers with an error status: that is not news.
  if (!result.cut_off && result.abort == http::TransferAbort::kNone) return {};
  // Reached only for a cut-off or an abort other than a cancel, so the inner text is never empty.
  // With `what` as "Movies" and a stall of 30 seconds it reads "Movies: The download stalled:
  // nothing arrived for 30 s; the earlier ones were kept".
  return what + ": " + download_failure_text(download) + "; the earlier ones were kept";
}

std::string part_ingest_failure_text(const std::string& what, const content::IngestOutcome& outcome,
                                     uint64_t max_bytes) {
  using content::IngestProblem;
  // Each case that does not return must set the reason, which is then wrapped in the same sentence
  // as a failed part download.
  std::string reason;
  switch (outcome.problem) {
    case IngestProblem::kNone:
    case IngestProblem::kSkipped:
      return {};
    case IngestProblem::kTooLarge:
      reason = too_large_text(max_bytes);
      break;
    case IngestProblem::kStorage:
      reason = "The list could not be saved: " + outcome.detail;
      break;
    case IngestProblem::kBrokenData:
      reason = "The panel's answer is cut short or not valid JSON";
      break;
    case IngestProblem::kNothingParsed:
      reason = "The panel's answer is not a list of them";
      break;
  }
  return what + ": " + reason + "; the earlier ones were kept";
}

// An empty URL becomes "/", so callers test for an empty one before they build an address from the
// answer.
std::string with_trailing_slash(const std::string& url) {
  if (!url.empty() && url.back() == '/') return url;
  return url + "/";
}

}  // namespace catalog::sync

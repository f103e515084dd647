// The HLS attempt of a worker: master playlist, the variant of highest
// bandwidth, its media playlist, then every segment (initialisation sections
// included) appended in order to the one output file, AES-128 segments
// decrypted and byte ranges honoured. A segment that does not arrive whole
// is cut off the file again, so a later run appends it from its start.
#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "downloads/download_target.h"
#include "downloads/download_transfer.h"
#include "hls/aes128_cbc_decryptor.h"
#include "hls/hls_playlist.h"

namespace catalog::downloads {
namespace {

// A status of 0 means no HTTP answer came. made_handle stays false only when curl gave no handle,
// so callers can tell that apart from a failed transfer.
struct Fetched {
  bool made_handle = false;
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

// Reads a whole answer into memory. The handle polls the flag, so a cancel ends the transfer early
// with an error code; callers therefore test the flag before they look at the result.
Fetched fetch_text(const DownloadManager& manager, const std::string& url, std::atomic<bool>* flag) {
  Fetched fetched;
  CURL* handle = new_download_handle(manager, flag);
  if (!handle) return fetched;
  fetched.made_handle = true;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_to_text);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &fetched.body);
  fetched.code = curl_easy_perform(handle);
  fetched.status = response_status(handle);
  curl_easy_cleanup(handle);
  return fetched;
}

// Why a playlist answer cannot be used, or nothing when it can.
std::optional<std::string> playlist_problem(const Fetched& fetched, const std::string& what) {
  // With status 0 there is no code to show, so the empty body reports the bare failure text.
  if (fetched.status != 0 && fetched.status != 200) return what + ": HTTP " + std::to_string(fetched.status);
  if (fetched.body.empty()) return what;
  return std::nullopt;
}

int64_t file_size(int fd) {
  struct stat info{};
  return ::fstat(fd, &info) == 0 ? int64_t(info.st_size) : 0;
}

// Shares its item with other threads: fields are read and written under items_mutex, and status
// changes also need owns(), as a newer attempt may hold the item by then. The manager and the
// attempt are only referenced and must outlive the copy.
class HlsCopy {
 public:
  HlsCopy(DownloadManager& manager, const DownloadManager::Attempt& attempt)
      : manager_(manager), attempt_(attempt), flag_(attempt.cancel_flag.get()) {}
  // Covers the early returns of run(); the normal path closes the file itself and sets fd_ to -1,
  // so nothing is closed twice.
  ~HlsCopy() {
    if (fd_ >= 0) ::close(fd_);
  }

  void run() {
    std::string url, path;
    int32_t done;
    int64_t held;
    {
      // Copied out so that the lock is not held during the network transfers.
      std::lock_guard lock(manager_.items_mutex);
      url = item().url;
      path = item().local_path;
      done = item().hls_segments_downloaded;
      held = item().bytes_downloaded;
    }
    Fetched master = fetch_text(manager_, url, flag_);
    // Tested before the result, because a cancelled transfer also looks like a failed one and
    // would leave the item failed instead of stopped.
    if (flag_->load()) return stopped();
    if (!master.made_handle) return fail("Failed to initialize CURL for master playlist");
    if (auto problem = playlist_problem(master, "Failed to fetch master playlist")) return fail(*problem);

    const auto variants = hls::parse_master_playlist(master.body, url);
    const hls::HlsVariant* best = hls::highest_bandwidth(variants);
    // A url that is itself a media playlist yields no variants, so the same url is fetched a
    // second time and parsed as media.
    const std::string media_url = best ? best->url : url;
    Fetched media = fetch_text(manager_, media_url, flag_);
    if (flag_->load()) return stopped();
    if (!media.made_handle) return fail("Failed to fetch media playlist");
    if (auto problem = playlist_problem(media, "Failed to fetch media playlist")) return fail(*problem);

    const auto playlist = hls::parse_media_playlist(media.body, media_url);
    const auto total = int32_t(playlist.segments.size());
    {
      std::lock_guard lock(manager_.items_mutex);
      if (manager_.owns(attempt_)) item().hls_segments_total = total;
    }
    if (total == 0) return fail("No segments found in HLS playlist");
    if (!playlist.ended) return fail("Live HLS streams cannot be downloaded (the playlist has no EXT-X-ENDLIST)");
    if (!playlist.unsupported.empty()) return fail(playlist.unsupported);

    // The first `done` segments are the first `held` bytes of the file; any
    // bytes beyond are a segment that never finished.
    if (done < 0 || done > total || held < 0) done = 0;
    {
      // Under the items lock, so a cancel either is seen here or deletes
      // what was opened.
      std::lock_guard lock(manager_.items_mutex);
      if (!flag_->load() && manager_.owns(attempt_)) {
        fd_ = open_target(manager_.config().downloads_dir, path, done > 0);
      }
    }
    if (flag_->load()) return stopped();
    if (fd_ < 0) return fail("Failed to open output file");
    // With done = 1 and held = 30000, a file of 34000 bytes is cut to 30000 and goes on at segment
    // 1. One of 20000 bytes cannot hold the finished segment, so it is emptied and done becomes 0.
    if (done > 0 && (file_size(fd_) < held || ::ftruncate(fd_, held) != 0)) {
      done = 0;
      if (::ftruncate(fd_, 0) != 0) return fail("Failed to open output file");
    }
    {
      std::lock_guard lock(manager_.items_mutex);
      if (!manager_.owns(attempt_)) return;
      item().speed_bps = 0;
      item().hls_segments_downloaded = done;
      item().bytes_downloaded = file_size(fd_);
    }
    manager_.forget_speed(item().id);

    // done may equal total, when a cancel came after the last segment was counted: the loop then
    // does nothing and the item completes.
    for (int32_t i = done; i < total && !flag_->load(); ++i) {
      const int64_t before = file_size(fd_);
      std::optional<std::string> problem = copy_segment(playlist.segments[size_t(i)]);
      // A cancel also discards a segment that has just arrived whole: it is not counted yet, so
      // leaving its bytes would put the file and the segment count out of step.
      if (flag_->load() || problem) {
        if (::ftruncate(fd_, before) != 0) {
          problem = problem.value_or("") + " (the partial segment could not be cut off)";
        }
        // Also when a resume has already handed the item on: the next
        // attempt waits for this one and starts from these counts.
        std::lock_guard lock(manager_.items_mutex);
        item().bytes_downloaded = before;
      }
      if (flag_->load()) break;
      if (problem) return fail("Failed to download segment " + std::to_string(i) + *problem);
      std::lock_guard lock(manager_.items_mutex);
      if (!manager_.owns(attempt_)) return;
      // Both counts move under one lock, as a later run relies on them as a pair. The size is read
      // from the file because the decryptor's tail is not in the running count that write_to_file
      // keeps.
      item().hls_segments_downloaded = i + 1;
      item().bytes_downloaded = file_size(fd_);
      manager_.emit_progress(item());
    }
    ::close(fd_);
    fd_ = -1;
    if (flag_->load()) return stopped();
    std::lock_guard lock(manager_.items_mutex);
    if (!manager_.owns(attempt_)) return;
    item().status = DownloadStatus::completed;
    item().error.clear();
    item().completed_at_ms = now_ms();
    item().speed_bps = 0;
    manager_.emit_status(item());
  }

 private:
  DownloadItem& item() { return attempt_.entry->item; }

  // Nothing when the segment is now whole at the end of the file, else the
  // detail that follows the failure text.
  std::optional<std::string> copy_segment(const hls::HlsSegment& segment) {
    std::unique_ptr<hls::Aes128CbcDecryptor> decryptor;
    if (!segment.key_url.empty()) {
      auto key = key_for(segment.key_url);
      if (!key) return ": its AES-128 key could not be fetched";
      try {
        decryptor = std::make_unique<hls::Aes128CbcDecryptor>(*key, segment.iv);
      } catch (const std::exception& e) {
        return std::string(": ") + e.what();  // a failed download, not an end of the process
      }
    }
    CURL* handle = new_download_handle(manager_, flag_);
    // An empty detail is still a failure; only nullopt means success.
    if (!handle) return "";
    // A server that ignores the range answers 200 with the whole resource; expecting 206 keeps
    // those bytes out of the file.
    TransferContext context(fd_, manager_, attempt_, handle, segment.url, segment.byte_range ? 206 : 200);
    context.decryptor = decryptor.get();
    const std::string range = segment.byte_range ? segment.byte_range->range_text() : std::string();
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 60L);
    if (!range.empty()) curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
    const CURLcode code = curl_easy_perform(handle);
    const long status = response_status(handle);
    curl_easy_cleanup(handle);
    // Ahead of the curl code, because a refused status makes write_to_file stop the transfer and
    // curl would then report only a write error. A missing segment thus reads ": HTTP 404".
    if (status != 0 && status != context.expected_status) return ": HTTP " + std::to_string(status);
    if (code != CURLE_OK) return std::string(": ") + curl_easy_strerror(code);
    if (decryptor) {
      std::string tail;
      // The decryptor hands out its last plain text only here, after the whole segment has
      // arrived; without the write that follows, the segment's end would be missing.
      if (!decryptor->finish(tail)) return ": it does not decrypt with its AES-128 key";
      if (!write_all(fd_, tail.data(), tail.size())) return ": the file cannot be written";
    }
    return std::nullopt;
  }

  // Keeps each fetched key for the rest of the run, so segments that share a key url cost one
  // request; failures are not kept. A body that is not exactly 16 bytes cannot be an AES-128 key.
  std::optional<std::array<uint8_t, 16>> key_for(const std::string& key_url) {
    if (auto it = keys_.find(key_url); it != keys_.end()) return it->second;
    Fetched fetched = fetch_text(manager_, key_url, flag_);
    if (fetched.code != CURLE_OK || fetched.status != 200 || fetched.body.size() != 16) return std::nullopt;
    std::array<uint8_t, 16> key;
    std::copy(fetched.body.begin(), fetched.body.end(), key.begin());
    return keys_[key_url] = key;
  }

  // Does nothing once the item belongs to another attempt, so an old worker cannot overwrite the
  // newer state.
  void fail(const std::string& error) {
    std::lock_guard lock(manager_.items_mutex);
    if (!manager_.owns(attempt_)) return;
    item().status = DownloadStatus::failed;
    item().error = error;
    item().speed_bps = 0;
    manager_.emit_status(item());
  }

  void stopped() {
    std::lock_guard lock(manager_.items_mutex);
    if (!manager_.owns(attempt_)) return;
    manager_.settle_stopped(item());
    manager_.emit_status(item());
  }

  DownloadManager& manager_;
  const DownloadManager::Attempt& attempt_;
  std::atomic<bool>* flag_;
  int fd_ = -1;
  std::map<std::string, std::array<uint8_t, 16>> keys_;
};

}  // namespace

// The mark is set before any request, so the item shows as HLS even if its master playlist cannot
// be fetched.
void download_hls(DownloadManager& manager, const DownloadManager::Attempt& attempt) {
  {
    std::lock_guard lock(manager.items_mutex);
    if (manager.owns(attempt)) attempt.entry->item.is_hls = true;
  }
  HlsCopy(manager, attempt).run();
}

}  // namespace catalog::downloads

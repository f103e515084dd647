// The plain-file attempt of a worker: size probe, resume from the bytes held,
// the answer's status checked before a byte reaches the file, and the
// outcome rules.
#include <curl/curl.h>
#include <unistd.h>

#include <string>

#include "downloads/download_target.h"
#include "downloads/download_transfer.h"

namespace catalog::downloads {
namespace {

// The total of a "Content-Range: bytes */<total>" (or "a-b/<total>") line,
// collected by the header callback; -1 when none came.
size_t collect_content_range_total(char* data, size_t size, size_t count, void* target) {
  // libcurl does not end header data with a zero, so the length must be given.
  std::string line(data, size * count);
  std::string lower = line;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (lower.rfind("content-range:", 0) == 0) {
    size_t slash = line.rfind('/');
    if (slash != std::string::npos) {
      try {
        *static_cast<int64_t*>(target) = std::stoll(line.substr(slash + 1));
      } catch (...) {
      }
    }
  }
  // Any other count would make libcurl abort the transfer, so an unusable header is passed over
  // this way.
  return size * count;
}

// The announced length of a HEAD answer; 0 when unknown, refused or failed.
int64_t probe_size(const DownloadManager& manager, const std::string& url, std::atomic<bool>* flag) {
  CURL* handle = new_download_handle(manager, flag);
  if (!handle) return 0;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 20L);
  curl_off_t length = -1;
  // Just a 200 counts, so the length of an error page is not taken for the file's size.
  if (curl_easy_perform(handle) != CURLE_OK || response_status(handle) != 200 ||
      curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
    length = 0;
  }
  curl_easy_cleanup(handle);
  return int64_t(length);
}

void complete(DownloadItem& item, int64_t size) {
  item.bytes_downloaded = size;
  // A total that was never learned becomes the final size; a known one is kept.
  if (item.bytes_total < 1) item.bytes_total = size;
  item.status = DownloadStatus::completed;
  item.error.clear();
  item.completed_at_ms = now_ms();
  item.speed_bps = 0;
}

// Leaves bytes_downloaded alone, so callers set it themselves where the file's size has changed.
void fail(DownloadItem& item, std::string error) {
  item.status = DownloadStatus::failed;
  item.error = std::move(error);
  item.speed_bps = 0;
}

// Sets an outcome and sends its event when the attempt still owns the item.
template <typename Change>
void settle(DownloadManager& manager, const DownloadManager::Attempt& attempt, Change&& change) {
  // The lock covers both the change and its event, so events leave in the order in which the
  // statuses changed.
  std::lock_guard lock(manager.items_mutex);
  if (!manager.owns(attempt)) return;
  change(attempt.entry->item);
  manager.emit_status(attempt.entry->item);
}

}  // namespace

// Returns false just when the body turned out to be a playlist: the file is then deleted and no
// outcome settled. True covers all other ends, failures included, which are read from the item's
// status.
bool download_file(DownloadManager& manager, const DownloadManager::Attempt& attempt) {
  const auto& config = manager.config();
  std::string url, path;
  int64_t total;
  {
    // Copied under the lock so that the network calls below can run without it.
    std::lock_guard lock(manager.items_mutex);
    url = attempt.entry->item.url;
    path = attempt.entry->item.local_path;
    total = attempt.entry->item.bytes_total;
  }
  std::atomic<bool>* flag = attempt.cancel_flag.get();
  // The file on disk, not the item's counter, decides where to resume.
  const int64_t start_size = local_file_size(path);
  if (total <= 0) {
    total = probe_size(manager, url, flag);
    std::lock_guard lock(manager.items_mutex);
    // The probe ran without the lock and may have taken up to 20 seconds, so ownership is checked
    // again before the write.
    if (manager.owns(attempt)) attempt.entry->item.bytes_total = total;
  }
  // With a total of 1000 and 1000 bytes held, no request is needed. A total below 1 means unknown
  // and skips this shortcut.
  if (total >= 1 && start_size >= total) {
    settle(manager, attempt, [&](DownloadItem& item) { complete(item, start_size); });
    return true;
  }
  // Opened under the items lock, so a cancel either comes first and is seen
  // here or comes after and deletes what was opened.
  int fd = -1;
  {
    std::lock_guard lock(manager.items_mutex);
    if (flag->load() || !manager.owns(attempt)) {
      // An attempt that no longer owns the item leaves its status to the current owner.
      if (manager.owns(attempt)) {
        manager.settle_stopped(attempt.entry->item);
        manager.emit_status(attempt.entry->item);
      }
      return true;
    }
    fd = open_target(config.downloads_dir, path, start_size > 0);
  }
  if (fd < 0) {
    settle(manager, attempt, [&](DownloadItem& item) { fail(item, "Failed to open file for writing"); });
    return true;
  }
  {
    std::lock_guard lock(manager.items_mutex);
    // Sets the base line for "grew" below: a counter above start_size means that this attempt
    // received data.
    if (manager.owns(attempt)) attempt.entry->item.bytes_downloaded = start_size;
  }
  manager.forget_speed(attempt.entry->item.id);
  CURL* handle = new_download_handle(manager, flag);
  if (!handle) {
    ::close(fd);
    settle(manager, attempt, [&](DownloadItem& item) { fail(item, "Failed to initialize CURL"); });
    return true;
  }
  // A resumed request must answer 206. A 200 would carry the file from its beginning and would end
  // up behind the bytes already held.
  TransferContext context(fd, manager, attempt, handle, url, start_size > 0 ? 206 : 200);
  // A resumed body starts in the middle of the file, so its first bytes say nothing about its
  // type.
  context.sniff_playlist = start_size == 0;
  // Stays -1 without a usable header and so can never equal a held size.
  int64_t range_total = -1;
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collect_content_range_total);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &range_total);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
  // Less than 1024 bytes per second for 60 seconds ends the transfer with a timeout error, which
  // the rules below settle as paused or failed.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 256L * 1024L);
  // With 1000 bytes held, the request asks for everything from offset 1000 on.
  if (start_size > 0) curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, curl_off_t(start_size));
  const CURLcode code = curl_easy_perform(handle);
  // Must be read before the cleanup, which frees the handle.
  const long status = response_status(handle);
  curl_easy_cleanup(handle);

  if (context.playlist_detected) {
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  // A resumed request answered whole is libcurl's range error, reported as such.
  const bool refused =
      !flag->load() && status != 0 && status != context.expected_status && code != CURLE_RANGE_ERROR;
  // Status 0 means that no HTTP answer came, which is a transport error and not a refusal. On a
  // resume the truncation keeps the bytes held before.
  if (refused) {
    // Nothing of a refused answer is kept; a file made by this attempt goes.
    if (::ftruncate(fd, start_size) != 0 || start_size == 0) ::unlink(path.c_str());
  }
  ::close(fd);
  // Measured after the truncation, so it is what remains on disk.
  const int64_t size = local_file_size(path);

  settle(manager, attempt, [&](DownloadItem& item) {
    const bool grew = item.bytes_downloaded > start_size;
    // Tested first because a stopped transfer can also end with a curl error, which would
    // otherwise be settled as a failure.
    if (flag->load()) {
      item.bytes_downloaded = size;
      manager.settle_stopped(item);
    } else if (refused && status == 416 && start_size > 0 && range_total == start_size) {
      complete(item, start_size);
    } else if (refused) {
      // The file was cut back to this size, so the counter follows it.
      item.bytes_downloaded = start_size;
      fail(item, "Download failed: HTTP " + std::to_string(status));
    } else if (code != CURLE_OK) {
      item.bytes_downloaded = size;
      // Data that arrived is worth resuming, so the item is paused; an attempt that brought
      // nothing fails.
      if (grew) {
        item.status = DownloadStatus::paused;
        item.error = std::string("Download interrupted: ") + curl_easy_strerror(code);
        item.speed_bps = 0;
      } else {
        fail(item, std::string("Download failed: ") + curl_easy_strerror(code));
      }
    } else if (item.bytes_total >= 1 && size < item.bytes_total) {
      item.bytes_downloaded = size;
      // Counts fruitless attempts in a row: from 1, an attempt that added bytes goes back to 0 and
      // one that added none goes to 2. A server that sends a little each time is thus not given
      // up.
      attempt.entry->attempts_without_progress = grew ? 0 : attempt.entry->attempts_without_progress + 1;
      if (attempt.entry->attempts_without_progress >= DownloadManager::kMaxAttemptsWithoutProgress) {
        fail(item, "Download failed: the server ended the transfer early " +
                       std::to_string(DownloadManager::kMaxAttemptsWithoutProgress) + " times without more data");
      } else {
        // The partial file stays, so the next attempt resumes from this size.
        item.status = DownloadStatus::queued;
        item.error = "Incomplete download, will retry";
        item.speed_bps = 0;
      }
    } else {
      // Also reached when the total is unknown: a clean end of the transfer then counts as the
      // whole file, and complete() takes its size as the total.
      complete(item, size);
      manager.forget_speed(item.id);
    }
  });
  return true;
}

}  // namespace catalog::downloads

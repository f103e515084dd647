/*
 * Moves the bytes of a curl transfer into a file or a text and lets a cancel flag stop it.
 * new_download_handle gives a handle that polls the flag; TransferContext then points the handle
 * at itself, and write_to_file checks each piece, decrypts it if asked, writes it, and updates the
 * item and its progress. The reason for a refused answer is left in the context, for the caller to
 * read after the transfer. Item fields that change are shared with other threads and guarded by
 * items_mutex.
 */
#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "downloads/download_transfer.h"
#include "hls/aes128_cbc_decryptor.h"
#include "hls/hls_playlist.h"
#include "http/transfer_policy.h"

namespace catalog::downloads {
namespace {

constexpr int64_t kProgressIntervalMs = 500;

bool is_playlist_type(CURL* handle) {
  char* type = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || !type) return false;
  // Copied before it is changed, as the text belongs to the curl handle.
  // "application/vnd.apple.mpegurl" and "Audio/X-MPEGURL" both match.
  std::string lower(type);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("mpegurl") != std::string::npos;
}

// False when the answer must not reach the file.
bool accept_answer(TransferContext& context, const char* data, size_t size) {
  if (context.refused_status != 0 || context.playlist_detected) return false;
  long status = response_status(context.handle);
  if (status != context.expected_status) {
    context.refused_status = status;
    return false;
  }
  // Looks at the first piece only: later pieces are the middle of an answer already accepted.
  if (context.sniff_playlist) {
    context.sniff_playlist = false;
    if (is_playlist_type(context.handle) || hls::looks_like_playlist(std::string_view(data, size))) {
      context.playlist_detected = true;
      return false;
    }
  }
  return true;
}

}  // namespace

TransferContext::TransferContext(int fd, DownloadManager& manager, const DownloadManager::Attempt& attempt,
                                 CURL* handle, const std::string& url, long expected_status)
    : fd(fd), manager(&manager), attempt(&attempt), handle(handle), last_progress_ms(now_ms()),
      expected_status(expected_status) {
  // curl keeps the address of this context, so it must neither move nor die before the transfer
  // ends.
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_to_file);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
}

long response_status(CURL* handle) {
  long status = 0;
  if (handle) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    // A signal may interrupt the call before anything was written. A short write is handled below,
    // by going on with the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

size_t write_to_file(char* data, size_t size, size_t count, void* raw) {
  auto& context = *static_cast<TransferContext*>(raw);
  const size_t bytes = size * count;
  // A return value other than the number of bytes offered makes curl abort, so 0 is the way to
  // stop.
  if (context.attempt->cancel_flag->load()) return 0;
  if (!accept_answer(context, data, bytes)) return 0;

  size_t written = bytes;
  if (context.decryptor) {
    std::string plain = context.decryptor->update(std::string_view(data, bytes));
    if (!write_all(context.fd, plain.data(), plain.size())) {
      context.write_failed = true;
      return 0;
    }
    // The item counts what reached the file, which for a decrypted piece can differ from what
    // arrived; curl must still be told the arrived size.
    written = plain.size();
  } else if (!write_all(context.fd, data, bytes)) {
    context.write_failed = true;
    return 0;
  }

  DownloadManager& manager = *context.manager;
  int64_t downloaded;
  {
    std::lock_guard lock(manager.items_mutex);
    context.attempt->entry->item.bytes_downloaded += int64_t(written);
    downloaded = context.attempt->entry->item.bytes_downloaded;
  }
  const int64_t now = now_ms();
  const bool report = now - context.last_progress_ms >= kProgressIntervalMs;
  const std::string& id = context.attempt->entry->item.id;  // fixed for the item's life
  double speed = manager.record_speed_sample(id, now, downloaded, report);
  if (report) {
    std::lock_guard lock(manager.items_mutex);
    if (manager.owns(*context.attempt)) {
      context.attempt->entry->item.speed_bps = speed;
      manager.emit_progress(context.attempt->entry->item);
    }
    context.last_progress_ms = now;
  }
  return bytes;
}

int cancel_requested(void* flag, int64_t, int64_t, int64_t, int64_t) {
  // curl calls this also while no data flows, so a cancel gets through even when the server is
  // silent.
  return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

size_t append_to_text(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

int64_t local_file_size(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return int64_t(info.st_size);
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

CURL* new_download_handle(const DownloadManager& manager, std::atomic<bool>* flag) {
  CURL* handle = curl_easy_init();
  if (!handle) return nullptr;
  http::apply_transfer_policy(handle);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, manager.config().user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, cancel_requested);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, flag);
  // curl's default is 1, which would leave cancel_requested uncalled.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  return handle;
}

}  // namespace catalog::downloads

#pragma once
// The pieces every download request shares: the write callback that puts
// bytes into the output file and counts progress, speed and events, the
// transfer-information callback through which a raised cancel flag aborts a
// transfer, and the two attempts a worker runs (a plain file with resume,
// and an HLS VOD copy).
//
// Threads: a context belongs to one transfer on one worker thread; the
// callbacks take items_mutex and speed_mutex of the manager themselves.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "downloads/download_manager.h"

typedef void CURL;

namespace catalog::hls {
class Aes128CbcDecryptor;
}

namespace catalog::downloads {

struct TransferContext {
  // Installs the context as `handle`'s writer for `url`; the last progress
  // time starts now.
  TransferContext(int fd, DownloadManager& manager, const DownloadManager::Attempt& attempt, CURL* handle,
                  const std::string& url, long expected_status);

  int fd = -1;                              // output file, owned by the caller
  DownloadManager* manager = nullptr;
  const DownloadManager::Attempt* attempt = nullptr;
  CURL* handle = nullptr;                   // for the answer's status and type
  int64_t last_progress_ms = 0;             // set when the transfer is set up
  long expected_status = 200;               // 206 for a range request
  long refused_status = 0;                  // the status when the answer was refused
  bool sniff_playlist = false;              // refuse (and note) a playlist body
  bool playlist_detected = false;
  hls::Aes128CbcDecryptor* decryptor = nullptr;  // HLS AES-128 segments
  bool write_failed = false;
};

size_t write_to_file(char* data, size_t size, size_t count, void* context);
// The transfer-information callback: `flag` is a std::atomic<bool>*.
int cancel_requested(void* flag, int64_t download_total, int64_t downloaded, int64_t upload_total, int64_t uploaded);
// Write callback collecting a body: `text` is a std::string*.
size_t append_to_text(char* data, size_t size, size_t count, void* text);
int64_t local_file_size(const std::string& path);
int64_t now_ms();
// Writes all bytes to `fd` (restarting after signals); false on any failure.
bool write_all(int fd, const char* data, size_t size);
// The response code of `handle` so far (0 before any answer).
long response_status(CURL* handle);

// A new easy handle with the transfer policy (http and https only, the CA
// bundle), redirects, the user agent and the cancel flag installed; null
// when none can be made.
CURL* new_download_handle(const DownloadManager& manager, std::atomic<bool>* flag);

// The attempts a worker runs for an item it registered a cancel flag for.
// Each sets the item's outcome and sends its status event itself. The plain
// transfer answers false when the body turned out to be a playlist (nothing
// kept): the caller then runs the HLS copy.
bool download_file(DownloadManager& manager, const DownloadManager::Attempt& attempt);
void download_hls(DownloadManager& manager, const DownloadManager::Attempt& attempt);

}  // namespace catalog::downloads

// Downloads through the core's download manager as the UI runs it: one
// manager, `count` items of the same URL at once (limit = count), each into
// its own file of a fresh downloads folder, timed from the first enqueue to
// the last "completed" event.
//
//   download_bench <url> <downloads-folder> [count=1]
//
// Prints "items=<n> bytes=<total> seconds=<s> rate=<MB/s>"; exits 1 when an
// item does not complete.
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "downloads/download_manager.h"
#include "downloads/download_transfer.h"

namespace {

struct Finished {
  std::mutex mutex;
  std::condition_variable changed;
  int completed = 0;
  int failed = 0;
  static void receive(const char* text, void* self) {
    auto& f = *static_cast<Finished*>(self);
    std::string event(text);
    if (event.find("\"type\":\"download_status\"") == std::string::npos) return;
    std::lock_guard lock(f.mutex);
    if (event.find("\"status\":\"completed\"") != std::string::npos) ++f.completed;
    if (event.find("\"status\":\"failed\"") != std::string::npos) ++f.failed;
    f.changed.notify_all();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <url> <downloads-folder> [count]\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  const std::string dir = argv[2];
  const int count = argc > 3 ? std::atoi(argv[3]) : 1;
  curl_global_init(CURL_GLOBAL_DEFAULT);

  catalog::downloads::DownloadManagerConfig config;
  config.downloads_dir = dir;
  config.storage_budget_bytes = int64_t(1) << 50;
  catalog::downloads::DownloadManager manager(config);
  Finished finished;
  manager.set_event_callback(&Finished::receive, &finished);
  manager.set_max_concurrent(count);
  manager.start();

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const std::string id = std::to_string(i);
    manager.enqueue("{\"id\":\"" + id + "\",\"stream_id\":\"" + id + "\",\"url\":\"" + url + "\",\"local_path\":\"" +
                    dir + "/item" + id + ".bin\"}");
  }
  {
    std::unique_lock lock(finished.mutex);
    finished.changed.wait(lock, [&] { return finished.completed + finished.failed >= count; });
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int64_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += catalog::downloads::local_file_size(dir + "/item" + std::to_string(i) + ".bin");
  std::printf("items=%d bytes=%lld seconds=%.3f rate=%.1f\n", count, static_cast<long long>(bytes), seconds,
              double(bytes) / 1e6 / seconds);
  manager.stop();
  return finished.failed == 0 ? 0 : 1;
}

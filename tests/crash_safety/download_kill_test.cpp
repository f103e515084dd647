// Kill-safety of a download in progress: the manager runs in a child that
// is killed at seeded moments of the transfer; after each kill the list
// database is whole, the file holds a prefix of the source and nothing else,
// and the next start resumes from exactly the bytes held and ends with the
// source whole.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "downloads/download_manager.h"
#include "kill_harness.h"
#include "testing/loopback_http_server.h"

namespace {

using namespace crash_safety;

constexpr const char* kItemId = "movie-1";

std::string item_text(const std::string& url, const std::string& local_path) {
  return std::string("{\"id\":\"") + kItemId + "\",\"provider_name\":\"p\",\"stream_type\":\"movie\",\"stream_id\":\"1\","
         "\"url\":\"" + url + "\",\"local_path\":\"" + local_path + "\"}";
}

fs::path downloads_dir(const fs::path& folder) { return folder / "downloads"; }
fs::path target_file(const fs::path& folder) { return downloads_dir(folder) / "movie.mp4"; }

// Starts the manager on the folder's list, adds the movie unless the list
// already holds it, and waits for its end: 0 completed, 3 failed, 5 no end.
int download_child(const fs::path& folder, const std::string& url) {
  fs::create_directories(downloads_dir(folder));
  catalog::downloads::DownloadManagerConfig config;
  config.downloads_dir = downloads_dir(folder).string();
  config.db_path = (downloads_dir(folder) / "downloads.db").string();
  catalog::downloads::DownloadManager manager(config);
  manager.start();
  if (manager.item_json(kItemId) == "null") manager.enqueue(item_text(url, target_file(folder).string()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string item = manager.item_json(kItemId);
    if (item.find("\"status\":\"completed\"") != std::string::npos) return 0;
    if (item.find("\"status\":\"failed\"") != std::string::npos) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 5;
}

[[maybe_unused]] const bool registered_download = register_child_write("download", download_child);

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Bytes that differ along the whole file, so a misplaced resume shows.
std::string patterned(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = char((i * 2654435761u) >> 13);
  return data;
}

// The list database after a kill: integrity "ok" and at most the one item.
void expect_list_whole(const fs::path& folder, const std::string& context) {
  const fs::path db_path = downloads_dir(folder) / "downloads.db";
  if (!fs::exists(db_path)) return;  // killed before the list was made
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << context;
  EXPECT_EQ(integrity(db), "ok") << context;
  const Snapshot items = snapshot(db, "SELECT id FROM downloads;");
  EXPECT_GE(items.rows, 0) << context;
  EXPECT_LE(items.rows, 1) << context;
  sqlite3_close(db);
}

TEST(CrashSafety, DownloadInProgressResumesFromTheBytesHeld) {
  KillFolder source_folder("download_source");
  const std::string source = patterned(size_t(env_int("CRASH_SAFETY_DOWNLOAD_BYTES", 4 << 20)));
  const fs::path source_path = source_folder.path() / "movie.mp4";
  std::ofstream(source_path, std::ios::binary) << source;
  // Paced, so the transfer spans many kill moments.
  testing_support::LoopbackHttpServer server([&](const testing_support::RecordedRequest& request) {
    testing_support::CannedResponse answer = testing_support::serve_file(request, source_path.string());
    answer.trickle_bytes = 64 * 1024;
    answer.trickle_delay_ms = 5;
    return answer;
  });
  const std::string url = server.url("/movie/u/p/1.mp4");

  KillFolder folder("download");
  const auto [status, duration] = run_whole("download", folder.path(), url);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(read_all(target_file(folder.path())), source);

  const unsigned seed = kill_seed();
  const int kills = env_int("CRASH_SAFETY_KILLS", 50);
  std::printf("[crash_safety] download: seed %u, %d kills over %lld ms\n", seed, kills,
              static_cast<long long>(duration.count()));
  KillMoments moments(seed, kills, std::chrono::duration_cast<std::chrono::microseconds>(duration));
  int killed = 0, partial = 0;
  for (int i = 0; i < kills; ++i) {
    fs::remove_all(downloads_dir(folder.path()));
    const auto moment = moments.at(i);
    const std::string context =
        "download kill " + std::to_string(i) + " at " + std::to_string(moment.count()) + " us (seed " +
        std::to_string(seed) + ")";
    killed += run_and_kill("download", folder.path(), url, moment);
    expect_list_whole(folder.path(), context);
    const std::string held = read_all(target_file(folder.path()));
    ASSERT_LE(held.size(), source.size()) << context;
    ASSERT_TRUE(source.compare(0, held.size(), held) == 0) << context << ": the held bytes differ from the source";
    partial += !held.empty() && held.size() < source.size();

    const size_t requests_before = server.requests().size();
    ASSERT_EQ(run_whole("download", folder.path(), url).first, 0) << context;
    ASSERT_TRUE(read_all(target_file(folder.path())) == source) << context << ": resumed file differs";
    EXPECT_FALSE(renamed_aside(folder.path())) << context;
    const auto requests = server.requests();
    for (size_t r = requests_before; r < requests.size(); ++r) {
      const auto range = requests[r].headers.find("range");
      if (requests[r].method != "GET") continue;
      if (!held.empty() && held.size() < source.size()) {
        ASSERT_NE(range, requests[r].headers.end()) << context << ": resumed from the start";
        EXPECT_EQ(range->second, "bytes=" + std::to_string(held.size()) + "-") << context;
      } else {
        EXPECT_EQ(range, requests[r].headers.end()) << context;
      }
    }
  }
  std::printf("[crash_safety] download: %d of %d children killed, %d left a partial file\n", killed, kills, partial);
  EXPECT_GT(partial, kills / 2);
}

}  // namespace

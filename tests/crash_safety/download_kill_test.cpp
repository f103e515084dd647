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
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "downloads/download_manager.h"
#include "kill_harness.h"
#include "support/loopback_http_server.h"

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
// The input is "<url> <run>": the run names the child in its requests'
// User-Agent, so the test tells whose request it sees.
int download_child(const fs::path& folder, const std::string& input) {
  const size_t blank = input.rfind(' ');
  const std::string url = input.substr(0, blank);
  fs::create_directories(downloads_dir(folder));
  catalog::downloads::DownloadManagerConfig config;
  config.downloads_dir = downloads_dir(folder).string();
  config.db_path = (downloads_dir(folder) / "downloads.db").string();
  config.user_agent = "crash-safety-run-" + input.substr(blank + 1);
  catalog::downloads::DownloadManager manager(config);
  manager.start();
  if (manager.item_json(kItemId) == "null") manager.enqueue(item_text(url, target_file(folder).string()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string item = manager.item_json(kItemId);
    if (item.find("\"status\":\"completed\"") != std::string::npos) return 0;
    if (item.find("\"status\":\"failed\"") != std::string::npos) {
      std::fprintf(stderr, "download failed: %s\n", item.c_str());
      return 3;
    }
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

// The list database after a kill: integrity "ok" and at most the one item
// (none while the kill came before its table).
void expect_list_whole(const fs::path& folder, const std::string& context) {
  const fs::path db_path = downloads_dir(folder) / "downloads.db";
  if (!fs::exists(db_path)) return;  // killed before the list was made
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << context;
  EXPECT_EQ(integrity(db), "ok") << context;
  if (snapshot(db, "SELECT name FROM sqlite_master WHERE name = 'downloads';").rows == 1) {
    EXPECT_LE(snapshot(db, "SELECT id FROM downloads;").rows, 1) << context;
  }
  sqlite3_close(db);
}

// Paced, so the transfer spans many kill moments; every GET is noted with
// the run named in its User-Agent.
class MovieServer {
 public:
  explicit MovieServer(const fs::path& file)
      : server_([this, file](const testing_support::RecordedRequest& request) {
          if (request.method == "GET") {
            const auto agent = request.headers.find("user-agent");
            const auto range = request.headers.find("range");
            std::lock_guard lock(mutex_);
            gets_.push_back({agent == request.headers.end() ? "" : agent->second,
                             range == request.headers.end() ? "" : range->second});
          }
          testing_support::CannedResponse answer = testing_support::serve_file(request, file.string());
          answer.trickle_bytes = 32 * 1024;
          answer.trickle_delay_ms = 8;
          return answer;
        }) {}
  std::string url() const { return server_.url("/movie/u/p/1.mp4"); }
  // The Range headers ("" for none) of run `run`'s GETs.
  std::vector<std::string> ranges_of(int run) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [agent, range] : gets_) {
      if (agent == "crash-safety-run-" + std::to_string(run)) out.push_back(range);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> gets_;
  testing_support::LoopbackHttpServer server_;
};

// Each kill leaves the list whole and a prefix of the source; the next run
// resumes from exactly that prefix (and is killed in its turn) until one
// run ends by itself with the source whole; then a new download begins.
TEST(CrashSafety, DownloadInProgressResumesFromTheBytesHeld) {
  KillFolder source_folder("download_source");
  const std::string source = patterned(size_t(env_int("CRASH_SAFETY_DOWNLOAD_BYTES", 4 << 20)));
  const fs::path source_path = source_folder.path() / "movie.mp4";
  std::ofstream(source_path, std::ios::binary) << source;
  MovieServer server(source_path);
  int run = 0;
  auto input = [&] { return server.url() + " " + std::to_string(++run); };

  KillFolder folder("download");
  const auto [status, duration] = run_whole("download", folder.path(), input());
  ASSERT_EQ(status, 0);
  ASSERT_EQ(read_all(target_file(folder.path())), source);
  fs::remove_all(downloads_dir(folder.path()));

  const unsigned seed = kill_seed();
  const int kills = env_int("CRASH_SAFETY_KILLS", 50);
  std::printf("[crash_safety] download: seed %u, %d kills over %lld ms\n", seed, kills,
              static_cast<long long>(duration.count()));
  KillMoments moments(seed, kills, std::chrono::duration_cast<std::chrono::microseconds>(duration));
  int killed = 0, partial = 0, resumed = 0, whole = 0;
  size_t held_before = 0;
  auto expect_resumed_from = [&](int of_run, size_t held, const std::string& context) {
    for (const std::string& range : server.ranges_of(of_run)) {
      if (held > 0 && held < source.size()) {
        EXPECT_EQ(range, "bytes=" + std::to_string(held) + "-") << context << ": not resumed from the bytes held";
        ++resumed;
      } else {
        EXPECT_EQ(range, "") << context;
      }
    }
  };
  for (int i = 0; i < kills; ++i) {
    const auto moment = moments.at(i);
    const std::string context = "download kill " + std::to_string(i) + " at " + std::to_string(moment.count()) +
                                " us (seed " + std::to_string(seed) + ")";
    const bool was_killed = run_and_kill("download", folder.path(), input(), moment);
    killed += was_killed;
    expect_list_whole(folder.path(), context);
    expect_resumed_from(run, held_before, context);
    const std::string held = read_all(target_file(folder.path()));
    ASSERT_LE(held.size(), source.size()) << context;
    ASSERT_TRUE(source.compare(0, held.size(), held) == 0) << context << ": the held bytes differ from the source";
    EXPECT_FALSE(renamed_aside(folder.path())) << context;
    if (!was_killed) {
      ASSERT_TRUE(held == source) << context << ": a run that ended left " << held.size() << " bytes";
      ++whole;
      fs::remove_all(downloads_dir(folder.path()));
      held_before = 0;
    } else {
      partial += !held.empty() && held.size() < source.size();
      held_before = held.size();
    }
  }
  // The last kill's bytes, resumed to the end.
  ASSERT_EQ(run_whole("download", folder.path(), input()).first, 0);
  expect_resumed_from(run, held_before, "the run after the kills");
  EXPECT_TRUE(read_all(target_file(folder.path())) == source);
  std::printf("[crash_safety] download: %d of %d children killed, %d left a partial file, %d resumed by Range, "
              "%d ran to the end\n", killed, kills, partial, resumed, whole);
  // Some kills must land mid-transfer. How many depends on the machine's
  // speed: a resumed run has less left to fetch than the measured one, so on
  // a fast machine many runs end before their moment.
  EXPECT_GE(partial, kills / 10);
  EXPECT_GT(resumed, 0);
}

}  // namespace

// Kill-safety of the store writes: each write runs in a child process that
// is killed (SIGKILL) at moments spread over its run; after every kill the
// next open must find a whole database (integrity check ok, nothing renamed
// aside) whose published content is either the old state or the new one,
// whole (row count and a checksum of the rows).
//
// The moments are drawn from a seed that is printed; CRASH_SAFETY_SEED
// replays a failure, CRASH_SAFETY_KILLS sets how many moments (50),
// CRASH_SAFETY_M3U_ENTRIES and CRASH_SAFETY_VOD_ENTRIES the sizes of the
// written lists.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "content/content_store.h"
#include "epg/epg_store.h"
#include "frame/vyk_api.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const VykApi& table() {
  static const VykApi* api = [] {
    const VykApi* out = nullptr;
    vyk_entry(VYK_ABI_VERSION, &out);
    return out;
  }();
  return *api;
}

int env_int(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

// What a published state looks like from outside: its row count and an
// checksum of its rows, read in a fixed order.
struct Snapshot {
  int64_t rows = -1;
  uint64_t checksum = 0;
  bool operator==(const Snapshot& other) const { return rows == other.rows && checksum == other.checksum; }
};

std::string integrity(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &statement, nullptr) != SQLITE_OK) return "unprepared";
  std::string result;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    result += text ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(statement);
  return result;
}

Snapshot snapshot(sqlite3* db, const char* sql) {
  Snapshot out;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return out;
  out.rows = 0;
  uint64_t hash = 1469598103934665603ull;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    ++out.rows;
    const unsigned char* text = sqlite3_column_text(statement, 0);
    for (const unsigned char* c = text; c && *c; ++c) hash = (hash ^ *c) * 1099511628211ull;
    hash = (hash ^ '\n') * 1099511628211ull;
  }
  sqlite3_finalize(statement);
  out.checksum = hash;
  return out;
}

bool renamed_aside(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find("corrupt") != std::string::npos) return true;
  }
  return false;
}

// ---- the writes, as the child runs them ----

constexpr const char* kChannelRows =
    "SELECT t.name || '|' || t.stream_url || '|' || IFNULL(t.epg_id, '') FROM channels t JOIN providers p "
    "ON p.id = t.provider_id WHERE t.generation = p.live_generation ORDER BY t.name, t.stream_url;";
constexpr const char* kVodRows =
    "SELECT t.name || '|' || t.stream_id || '|' || IFNULL(t.container_extension, '') FROM vod t JOIN providers p "
    "ON p.id = t.provider_id WHERE t.generation = p.vod_generation ORDER BY t.name, t.stream_id;";
constexpr const char* kGuideRows =
    "SELECT epgChannelId || '|' || startSec || '|' || endSec || '|' || title FROM events "
    "ORDER BY epgChannelId, startSec, title;";

std::string playlist(int entries, char variant) {
  std::string text = "#EXTM3U\n";
  text.reserve(size_t(entries) * 120);
  for (int i = 0; i < entries; ++i) {
    const std::string n = std::to_string(i);
    text += "#EXTINF:-1 tvg-id=\"c" + n + "\" group-title=\"G" + std::to_string(i % 40) + "\"," + variant + " Channel " +
            n + "\nhttp://panel.test/" + variant + "/" + n + ".ts\n";
  }
  return text;
}

std::string vod_answer(int entries, char variant) {
  std::string text = "[";
  text.reserve(size_t(entries) * 200);
  for (int i = 0; i < entries; ++i) {
    const std::string n = std::to_string(i + 1);
    if (i > 0) text += ',';
    text += std::string("{\"num\":") + n + ",\"name\":\"" + variant + " Movie " + n + "\",\"stream_id\":" + n +
            ",\"stream_icon\":\"http://panel.test/i/" + n + ".png\",\"rating\":\"7.5\",\"added\":\"1700000000\","
            "\"category_id\":\"" + std::to_string(1 + i % 12) + "\",\"container_extension\":\"" +
            (variant == 'A' ? "mp4" : "mkv") + "\"}";
  }
  return text + "]";
}

std::string guide(int channels, int per_channel, char variant) {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count() / 1800 * 1800;
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
  for (int c = 0; c < channels; ++c) {
    text += "<channel id=\"c" + std::to_string(c) + "\"><display-name>C" + std::to_string(c) + "</display-name></channel>\n";
  }
  for (int c = 0; c < channels; ++c) {
    for (int p = 0; p < per_channel; ++p) {
      const int64_t start = now - 6 * 3600 + int64_t(p) * 1800;
      auto stamp = [](int64_t seconds) {
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S +0000", &tm);
        return std::string(buffer);
      };
      text += "<programme start=\"" + stamp(start) + "\" stop=\"" + stamp(start + 1800) + "\" channel=\"c" +
              std::to_string(c) + "\"><title>" + variant + " Show " + std::to_string(p) + "</title><desc>About " +
              std::to_string(p) + "</desc></programme>\n";
    }
  }
  return text + "</tv>\n";
}

int child_write(const std::string& kind, const fs::path& folder, const std::string& input) {
  if (kind == "m3u") {
    void* content = table().catalog_content_open((folder / "catalog.sqlite").string().c_str());
    if (!content) return 2;
    const int64_t provider =
        table().catalog_content_create_or_get_provider(content, "Playlist", "m3u", "http://panel.test/", "", "");
    table().catalog_content_ingest_m3u_from_file(content, provider, input.c_str());
    table().catalog_content_close(content);
    return 0;
  }
  if (kind == "xtream_vod") {
    void* content = table().catalog_content_open((folder / "catalog.sqlite").string().c_str());
    if (!content) return 2;
    const int64_t provider =
        table().catalog_content_create_or_get_provider(content, "Panel", "xtream", "http://panel.test/", "u", "p");
    table().catalog_content_ingest_xtream_vod_from_file(content, provider, input.c_str());
    table().catalog_content_close(content);
    return 0;
  }
  if (kind == "xmltv") {
    void* epg = table().catalog_epg_open((folder / "guide.sqlite").string().c_str());
    if (!epg) return 2;
    const int32_t rc = table().catalog_epg_ingest_xmltv_file(epg, input.c_str(), 48, 48, true);
    table().catalog_epg_close(epg);
    return rc == 0 ? 0 : 3;
  }
  return 4;
}

// ---- the parent's side ----

pid_t spawn_child(const std::string& kind, const fs::path& folder, const std::string& input) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self, "--crash-safety-write", kind, folder.string(), input};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Runs the child to its end; answers its exit status and how long it took.
std::pair<int, std::chrono::milliseconds> run_whole(const std::string& kind, const fs::path& folder,
                                                    const std::string& input) {
  const auto began = std::chrono::steady_clock::now();
  pid_t pid = spawn_child(kind, folder, input);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return {pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)};
}

// Kills the child `after` its start (or finds it already done).
void run_and_kill(const std::string& kind, const fs::path& folder, const std::string& input,
                  std::chrono::microseconds after) {
  pid_t pid = spawn_child(kind, folder, input);
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + after;
  int status = 0;
  // The kill moment is the point of the test: wait until it, unless the
  // child ends first.
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

struct WriteKind {
  std::string name;
  std::string database;           // file name in the folder
  const char* rows_sql;           // the published rows
  std::function<void*(const std::string&)> open;
  std::function<sqlite3*(void*)> db;
  std::function<void(void*)> close;
};

// The published snapshot after a kill, read through the store's own open
// (which recovers its journal) and checked whole.
Snapshot reopen_and_check(const WriteKind& kind, const fs::path& folder, const std::string& context) {
  void* store = kind.open((folder / kind.database).string());
  EXPECT_NE(store, nullptr) << context;
  if (!store) return {};
  EXPECT_EQ(integrity(kind.db(store)), "ok") << context;
  Snapshot published = snapshot(kind.db(store), kind.rows_sql);
  kind.close(store);
  EXPECT_FALSE(renamed_aside(folder)) << context;
  return published;
}

void kill_at_moments(const WriteKind& kind, const std::string& input_a, const std::string& input_b) {
  const fs::path folder = fs::temp_directory_path() / ("crash_safety_" + kind.name + "_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string inputs[2] = {input_a, input_b};

  // The two whole states, each written once without interruption; the
  // second run's length spreads the kill moments.
  ASSERT_EQ(run_whole(kind.name, folder, inputs[1]).first, 0);
  const Snapshot state_b = reopen_and_check(kind, folder, "whole write B");
  const auto [status, duration] = run_whole(kind.name, folder, inputs[0]);
  ASSERT_EQ(status, 0);
  const Snapshot state_a = reopen_and_check(kind, folder, "whole write A");
  ASSERT_GT(state_a.rows, 0);
  ASSERT_GT(state_b.rows, 0);
  ASSERT_FALSE(state_a == state_b);

  const unsigned seed = unsigned(env_int("CRASH_SAFETY_SEED", int(std::random_device{}() & 0x7fffffff)));
  const int kills = env_int("CRASH_SAFETY_KILLS", 50);
  std::printf("[crash_safety] %s: seed %u, %d kills over %lld ms\n", kind.name.c_str(), seed, kills,
              static_cast<long long>(duration.count()));
  std::mt19937 random(seed);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(duration);
  Snapshot published = state_a;
  int interrupted_writes = 0;
  for (int i = 0; i < kills; ++i) {
    // Moment i falls in the i-th of `kills` equal slices of the run.
    std::uniform_real_distribution<double> within(0.0, 1.0);
    const auto moment = std::chrono::microseconds(
        static_cast<int64_t>(double(span.count()) * (double(i) + within(random)) / double(kills)));
    // Always write the state that is not published now.
    const bool write_b = published == state_a;
    run_and_kill(kind.name, folder, inputs[write_b ? 1 : 0], moment);
    const std::string context = kind.name + " kill " + std::to_string(i) + " at " +
                                std::to_string(moment.count()) + " us (seed " + std::to_string(seed) + ")";
    const Snapshot after = reopen_and_check(kind, folder, context);
    EXPECT_TRUE(after == state_a || after == state_b) << context << ": " << after.rows << " rows";
    if (!(after == state_a || after == state_b)) return;
    if (after == published) ++interrupted_writes;
    published = after;
  }
  std::printf("[crash_safety] %s: %d of %d kills left the old state\n", kind.name.c_str(), interrupted_writes, kills);
  fs::remove_all(folder);
}

TEST(CrashSafety, M3uIngestKeepsTheOldGenerationOrTheNewWhole) {
  const int entries = env_int("CRASH_SAFETY_M3U_ENTRIES", 20000);
  const fs::path folder = fs::temp_directory_path() / ("crash_safety_inputs_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string a = (folder / "a.m3u").string(), b = (folder / "b.m3u").string();
  std::ofstream(a) << playlist(entries, 'A');
  std::ofstream(b) << playlist(entries - 7, 'B');
  WriteKind kind{"m3u", "catalog.sqlite", kChannelRows,
                 [](const std::string& path) { return table().catalog_content_open(path.c_str()); },
                 [](void* store) { return static_cast<catalog::content::ContentStore*>(store)->db; },
                 [](void* store) { table().catalog_content_close(store); }};
  kill_at_moments(kind, a, b);
  fs::remove_all(folder);
}

TEST(CrashSafety, StreamedXtreamVodIngestKeepsTheOldGenerationOrTheNewWhole) {
  const int entries = env_int("CRASH_SAFETY_VOD_ENTRIES", 15000);
  const fs::path folder = fs::temp_directory_path() / ("crash_safety_inputs_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string a = (folder / "a.json").string(), b = (folder / "b.json").string();
  std::ofstream(a) << vod_answer(entries, 'A');
  std::ofstream(b) << vod_answer(entries - 5, 'B');
  WriteKind kind{"xtream_vod", "catalog.sqlite", kVodRows,
                 [](const std::string& path) { return table().catalog_content_open(path.c_str()); },
                 [](void* store) { return static_cast<catalog::content::ContentStore*>(store)->db; },
                 [](void* store) { table().catalog_content_close(store); }};
  kill_at_moments(kind, a, b);
  fs::remove_all(folder);
}

TEST(CrashSafety, GuideImportWithClearKeepsTheOldGuideOrTheNewWhole) {
  const fs::path folder = fs::temp_directory_path() / ("crash_safety_inputs_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string a = (folder / "a.xml").string(), b = (folder / "b.xml").string();
  std::ofstream(a) << guide(200, 48, 'A');
  std::ofstream(b) << guide(190, 48, 'B');
  WriteKind kind{"xmltv", "guide.sqlite", kGuideRows,
                 [](const std::string& path) { return table().catalog_epg_open(path.c_str()); },
                 [](void* store) { return static_cast<catalog::epg::EpgStore*>(store)->db; },
                 [](void* store) { table().catalog_epg_close(store); }};
  kill_at_moments(kind, a, b);
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--crash-safety-write") return child_write(argv[2], argv[3], argv[4]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

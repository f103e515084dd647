// Kill-safety of a provider sync: the whole engine run (download, guard
// snapshot, ingest, roll-back or shadow cut-over) in a child killed at
// seeded moments. The playlist comes from a loopback server of the test
// that serves the state the child is meant to write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "content/content_store.h"
#include "epg/epg_store.h"
#include "http/http_cache.h"
#include "http/http_client.h"
#include "kill_harness.h"
#include "settings/settings_store.h"
#include "sync/sync_engine.h"
#include "support/loopback_http_server.h"

namespace {

using namespace crash_safety;

constexpr const char* kChannelRows =
    "SELECT t.name || '|' || t.stream_url || '|' || IFNULL(t.epg_id, '') FROM channels t JOIN providers p "
    "ON p.id = t.provider_id WHERE t.generation = p.live_generation ORDER BY t.name, t.stream_url;";

std::string sync_playlist(int entries, char variant) {
  std::string text = "#EXTM3U\n";
  for (int i = 0; i < entries; ++i) {
    const std::string n = std::to_string(i);
    text += "#EXTINF:-1 tvg-id=\"c" + n + "\" group-title=\"G" + std::to_string(i % 30) + "\"," + variant +
            " Channel " + n + "\nhttp://panel.test/" + variant + "/" + n + ".ts\n";
  }
  return text;
}

// One provider sync of the playlist at `url`, as the running program's
// engine does it (forced, so the list is fetched every time).
int sync_child(const fs::path& folder, const std::string& url, bool shadow) {
  auto content = std::make_shared<catalog::content::ContentStore>((folder / "catalog.sqlite").string());
  if (!content->is_open()) return 2;
  std::shared_ptr<catalog::epg::EpgStore> guide = catalog::epg::EpgStore::open((folder / "guide.sqlite").string());
  auto settings = std::make_shared<catalog::settings::SettingsStore>((folder / "settings.sqlite").string());
  settings->set_bool("sync.shadow_ingest_enabled", shadow);
  std::shared_ptr<catalog::http::HttpCache> cache =
      catalog::http::HttpCache::open((folder / "http.sqlite").string(), (folder / "http").string());
  auto client = std::make_shared<catalog::http::HttpClient>(cache);
  catalog::content::ProviderRecord record;
  record.name = "Playlist";
  record.type = "m3u";
  record.url = url;
  const int64_t id = content->create_or_get_provider_struct(record);
  {
    catalog::sync::SyncEngine engine(content, guide, client, settings, shadow);
    engine.sync_provider(id, nullptr, true);
  }
  return content->get_provider(id) ? 0 : 3;
}

[[maybe_unused]] const bool registered_guarded =
    register_child_write("sync_guard", [](const fs::path& folder, const std::string& url) {
      return sync_child(folder, url, false);
    });
[[maybe_unused]] const bool registered_shadow =
    register_child_write("sync_shadow", [](const fs::path& folder, const std::string& url) {
      return sync_child(folder, url, true);
    });

// Serves state 0 or 1 of the playlist at one address, as the test switches.
class PlaylistServer {
 public:
  PlaylistServer(std::string state0, std::string state1)
      : bodies_{std::move(state0), std::move(state1)},
        server_([this](const testing_support::RecordedRequest&) {
          return testing_support::reply(200, bodies_[size_t(served_.load())], "audio/x-mpegurl");
        }) {}
  std::string serve(int state) {
    served_ = state;
    return server_.url("/playlist.m3u");
  }

 private:
  const std::string bodies_[2];
  std::atomic<int> served_{0};
  testing_support::LoopbackHttpServer server_;
};

WriteKind sync_kind(const std::string& name, PlaylistServer& server) {
  return WriteKind{name, "catalog.sqlite", kChannelRows,
                   [](const std::string& path) -> void* {
                     auto* store = new catalog::content::ContentStore(path);
                     if (store->is_open()) return store;
                     delete store;
                     return nullptr;
                   },
                   [](void* store) { return static_cast<catalog::content::ContentStore*>(store)->db; },
                   [](void* store) { delete static_cast<catalog::content::ContentStore*>(store); },
                   [&server](int state) { return server.serve(state); }};
}

// State 1 shrinks the catalogue far below state 0, so the guard refuses it:
// an uninterrupted sync of it from state 0 rolls back to state 0, and a
// kill in its course may leave either whole, never a mix.
TEST(CrashSafety, SyncWithRegressionGuardKeepsTheOldCatalogueOrTheNewWhole) {
  const int entries = env_int("CRASH_SAFETY_SYNC_ENTRIES", 12000);
  PlaylistServer server(sync_playlist(entries, 'A'), sync_playlist(entries / 10, 'B'));
  WriteKind kind = sync_kind("sync_guard", server);
  kind.outcome = [](int state, int published) { return state == 1 && published == 0 ? 0 : state; };
  kill_at_moments(kind);
}

TEST(CrashSafety, ShadowCutOverKeepsTheOldCatalogueOrTheNewWhole) {
  const int entries = env_int("CRASH_SAFETY_SYNC_ENTRIES", 12000);
  PlaylistServer server(sync_playlist(entries, 'A'), sync_playlist(entries - 9, 'B'));
  kill_at_moments(sync_kind("sync_shadow", server));
}

// The next start after a kill during a sync: the engine the program opens
// marks the sync it finds begun and not ended, and its first unforced
// refresh runs that sync again and ends it. The kills land after the sync
// asked for its playlist (so it has begun), spread over the rest of its run.
TEST(CrashSafety, ASyncInterruptedByAKillRunsAgainAtTheNextStart) {
  using namespace std::chrono;
  const int entries = env_int("CRASH_SAFETY_SYNC_ENTRIES", 12000);
  const int kills = env_int("CRASH_SAFETY_KILLS", 20);
  const std::string playlist = sync_playlist(entries, 'A');
  // The answer waits a little, so that even the earliest kill finds the sync begun.
  testing_support::LoopbackHttpServer server([&](const testing_support::RecordedRequest&) {
    std::this_thread::sleep_for(milliseconds(200));
    return testing_support::reply(200, playlist, "audio/x-mpegurl");
  });
  const std::string url = server.url("/playlist.m3u");
  KillFolder folder("sync_interrupted");
  ASSERT_EQ(run_whole("sync_guard", folder.path(), url).first, 0);

  // Starts the child and waits (bounded) until its sync has asked for the list.
  const auto start_sync = [&](pid_t& pid) {
    const size_t asked = server.requests().size();
    pid = spawn_child("sync_guard", folder.path(), url);
    const auto deadline = steady_clock::now() + seconds(60);
    while (server.requests().size() == asked && steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    return server.requests().size() > asked;
  };
  pid_t pid = -1;
  ASSERT_TRUE(start_sync(pid));
  const auto asked_at = steady_clock::now();
  int status = 0;
  waitpid(pid, &status, 0);
  const auto rest = duration_cast<microseconds>(steady_clock::now() - asked_at);

  int interrupted = 0;
  for (int i = 0; i < kills; ++i) {
    const auto after = rest * (80 * i / kills) / 100;
    SCOPED_TRACE("kill " + std::to_string(i) + " " + std::to_string(after.count()) + " us after the request");
    ASSERT_TRUE(start_sync(pid));
    std::this_thread::sleep_for(after);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    auto content = std::make_shared<catalog::content::ContentStore>((folder.path() / "catalog.sqlite").string());
    ASSERT_TRUE(content->is_open());
    const int64_t id = content->get_provider_id("Playlist");
    ASSERT_GT(id, 0);
    if (content->get_provider(id)->last_sync_status != catalog::sync::kSyncInProgressStatus) continue;
    ++interrupted;
    const size_t asked_before = server.requests().size();
    std::shared_ptr<catalog::epg::EpgStore> guide =
        catalog::epg::EpgStore::open((folder.path() / "guide.sqlite").string());
    auto settings = std::make_shared<catalog::settings::SettingsStore>((folder.path() / "settings.sqlite").string());
    auto client = std::make_shared<catalog::http::HttpClient>(
        catalog::http::HttpCache::open((folder.path() / "http.sqlite").string(), (folder.path() / "http").string()));
    catalog::sync::SyncEngine next_start(content, guide, client, settings, false);
    EXPECT_EQ(content->get_provider(id)->last_sync_status, catalog::sync::kSyncInterruptedStatus);
    next_start.refresh_all(nullptr, false);
    EXPECT_EQ(server.requests().size(), asked_before + 1) << "the interrupted sync asked for its list again";
    EXPECT_EQ(content->get_provider(id)->last_sync_status, "Success");
    EXPECT_EQ(content->count_content(id, "channels", std::nullopt), entries);
  }
  std::printf("%d of %d kills interrupted a sync\n", interrupted, kills);
  EXPECT_GE(interrupted, kills / 2);
}

}  // namespace

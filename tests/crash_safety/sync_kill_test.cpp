// Kill-safety of a provider sync: the whole engine run (download, guard
// snapshot, ingest, roll-back or shadow cut-over) in a child killed at
// seeded moments. The playlist comes from a loopback server of the test
// that serves the state the child is meant to write.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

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

}  // namespace

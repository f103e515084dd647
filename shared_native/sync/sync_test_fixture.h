/*
 * Builds the surroundings of a sync test and reads back what the sync did. SetUp opens the stores
 * first, then the client over the cache and the engine that shares them, and TearDown frees a held
 * request before it destroys the engine. A test adds a provider row, runs a sync, and then checks
 * the stored row, the content counts, the keys the panel was asked for, or the records a
 * ProgressRecorder copied under its lock.
 */
#pragma once
// Shared by the sync tests: real content, guide, settings and HTTP cache
// stores in a per-test folder, a fake catalogue server on loopback, an
// engine over them, and a recorder of progress records.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sync/sync_engine.h"
#include "support/fake_catalog_server.h"
#include "support/test_files.h"

namespace sync_testing {

// The status of a sync whose far smaller catalogue was refused.
inline const std::string kRolledBack =
    std::string(catalog::sync::kRolledBackStatusPrefix) +
    "The new catalogue was far smaller than the previous one, which was kept. Sync again to take the smaller one";

// The root folder lasts as long as the process, and the counter names its folders 1, 2, 3 and so
// on, so tests sharing a process do not open each other's databases.
inline std::filesystem::path fresh_dir() {
  static testing_support::ScopedTempDir root("sync");
  static int counter = 0;
  auto dir = root.path() / std::to_string(++counter);
  std::filesystem::create_directories(dir);
  return dir;
}

struct Recorded {
  std::string provider;
  catalog::sync::SyncStage stage;
  double fraction;
  std::string message;
};

// The callback captures `this`, so the recorder must outlive every sync that reports to it. The
// mutex lets a test read while a sync on another thread still adds records.
class ProgressRecorder {
 public:
  catalog::sync::ProgressCallback callback() {
    return [this](const catalog::sync::SyncProgress& p) {
      std::lock_guard<std::mutex> lock(mutex_);
      records_.push_back({p.provider_name, p.stage, p.fraction, p.message});
    };
  }
  // Returns a copy, so the caller can walk it without holding the lock.
  std::vector<Recorded> records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  // Takes no lock itself: records() locks the same mutex, which must not be locked twice by one
  // thread.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& r : records()) out.push_back(r.message);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Recorded> records_;
};

class SyncFixture : public ::testing::Test {
 protected:
  // The space here and the `&`, `+` and `=` in the password have a meaning in a query string, so
  // they reach the panel intact only when the URL escapes them.
  static constexpr const char* kUser = "user one";
  static constexpr const char* kPass = "p&ss+=word";

  void SetUp() override {
    dir = fresh_dir();
    content = std::make_shared<catalog::content::ContentStore>((dir / "content.db").string());
    ASSERT_TRUE(content->is_open());
    guide = catalog::epg::EpgStore::open((dir / "guide.db").string());
    settings = std::make_shared<catalog::settings::SettingsStore>((dir / "settings.db").string());
    cache = catalog::http::HttpCache::open((dir / "http.db").string(), (dir / "http").string());
    client = std::make_shared<catalog::http::HttpClient>(cache);
    panel = std::make_unique<testing_support::FakeCatalogServer>(kUser, kPass);
    engine = make_engine(false);
  }

  void TearDown() override {
    // The engine's destructor waits for a running sync, and a request still held would keep it
    // waiting. The panel is null when SetUp stopped early, as TearDown runs even then.
    if (panel) panel->release();
    engine.reset();
  }

  // The stores and client are shared, so a second engine made here works on the same data as
  // `engine`.
  std::unique_ptr<catalog::sync::SyncEngine> make_engine(bool shadow_capable) {
    return std::make_unique<catalog::sync::SyncEngine>(content, guide, client, settings, shadow_capable);
  }

  // Passing another password gives a row whose login differs from the one the panel was built
  // with.
  int64_t add_xtream(const std::string& name, bool epg_enabled = false, const std::string& password = kPass) {
    catalog::content::ProviderRecord r;
    r.name = name;
    r.type = "xtream";
    r.url = panel->base_url();
    r.username = kUser;
    r.password = password;
    r.epg_enabled = epg_enabled;
    return content->create_or_get_provider_struct(r);
  }

  int64_t add_playlist(const std::string& name, const std::string& type, const std::string& url,
                       const std::string& xmltv_url = "", bool epg_enabled = false) {
    catalog::content::ProviderRecord r;
    r.name = name;
    r.type = type;
    r.url = url;
    r.xmltv_url = xmltv_url;
    r.epg_enabled = epg_enabled;
    return content->create_or_get_provider_struct(r);
  }

  // Reads the row afresh at each call, so it shows what a sync has written; value() throws if the
  // store returns no row.
  catalog::content::ProviderRecord row(int64_t id) { return content->get_provider(id).value(); }
  int32_t count(int64_t id, const char* table) { return content->count_content(id, table, std::nullopt); }
  void set_columns(int64_t id, std::optional<int64_t> updated, std::optional<int64_t> guide_updated) {
    catalog::content::ProviderSyncColumns c;
    c.last_updated = updated;
    c.last_epg_updated = guide_updated;
    content->update_provider_sync_columns(id, c);
  }
  // Counts exact matches, each comparison adding 0 or 1: two "get_live_streams" among five keys
  // give 2.
  size_t requests_of(const std::string& key) {
    size_t n = 0;
    for (const auto& k : panel->keys()) n += k == key;
    return n;
  }

  std::filesystem::path dir;
  std::shared_ptr<catalog::content::ContentStore> content;
  std::shared_ptr<catalog::epg::EpgStore> guide;
  std::shared_ptr<catalog::settings::SettingsStore> settings;
  std::shared_ptr<catalog::http::HttpCache> cache;
  std::shared_ptr<catalog::http::HttpClient> client;
  std::unique_ptr<testing_support::FakeCatalogServer> panel;
  // Declared last, so it is destroyed before the stores, client and panel it works with.
  std::unique_ptr<catalog::sync::SyncEngine> engine;
};

}  // namespace sync_testing

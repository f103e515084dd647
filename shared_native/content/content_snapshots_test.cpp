#include <gtest/gtest.h>

#include "content/content_seed.h"

using namespace content_testing;
using catalog::content::ContentStore;
using catalog::content::StoreLifetime;
namespace fs = std::filesystem;

namespace {
std::string providers_of(const std::string& path, StoreLifetime lifetime = StoreLifetime::kLongLived) {
  ContentStore store(path, lifetime);
  std::string names;
  for (const auto& p : store.get_all_providers()) names += (names.empty() ? "" : ",") + p.name;
  return names;
}

// A live file with two providers and its ".shadow" snapshot.
std::string make_catalog_with_shadow(const fs::path& dir) {
  const std::string path = (dir / "catalog.sqlite").string();
  ContentStore store(path);
  store.create_or_get_provider("One", "m3u", "", "", "");
  store.create_or_get_provider("Two", "m3u", "", "", "");
  EXPECT_TRUE(store.backup_to(path + ".shadow"));
  return path;
}

void remove_live_file(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix);
}
}  // namespace

TEST(ContentSnapshots, LostLiveFileIsRecoveredFromTheShadow) {
  const std::string path = make_catalog_with_shadow(fresh_dir());
  remove_live_file(path);
  EXPECT_EQ(providers_of(path), "One,Two");
  EXPECT_TRUE(fs::exists(path + ".shadow"));
}

TEST(ContentSnapshots, RecoveryGuards) {
  const std::string path = make_catalog_with_shadow(fresh_dir());
  {
    // The user deletes every provider: the next opens must keep it that way.
    ContentStore store(path);
    for (const auto& p : store.get_all_providers()) store.prune_provider(p.id);
  }
  EXPECT_EQ(providers_of(path), "");
  EXPECT_EQ(providers_of(path), "");

  // A short-lived store never decides that the live file is lost.
  remove_live_file(path);
  EXPECT_EQ(providers_of(path, StoreLifetime::kShortLived), "");
}

TEST(ContentSnapshots, UnreadableLiveFileIsKeptAsideAndRecovered) {
  const std::string garbage(8192, 'Z');
  {
    // A damaged plain file.
    const std::string path = make_catalog_with_shadow(fresh_dir());
    remove_live_file(path);
    std::ofstream(path, std::ios::binary) << "SQLite format 3" << '\0' << garbage;
    EXPECT_EQ(providers_of(path), "One,Two");
    EXPECT_TRUE(fs::exists(path + ".unreadable"));
  }
  {
    // Without a key an unreadable file may be an encrypted one: left alone.
    const std::string path = make_catalog_with_shadow(fresh_dir());
    remove_live_file(path);
    std::ofstream(path, std::ios::binary) << garbage;
    EXPECT_EQ(providers_of(path), "");
    EXPECT_EQ(read_bytes(path), garbage);
    EXPECT_FALSE(fs::exists(path + ".unreadable"));
  }
  {
    // With a key held and a snapshot that opens with it, the file is lost.
    ASSERT_EQ(table().catalog_set_encryption_key(test_key(), 32), 0);
    const std::string path = make_catalog_with_shadow(fresh_dir());
    remove_live_file(path);
    std::ofstream(path, std::ios::binary) << garbage;
    EXPECT_EQ(providers_of(path), "One,Two");
    EXPECT_EQ(read_bytes(path + ".unreadable"), garbage);
    table().catalog_clear_encryption_key();
  }
}

TEST(ContentSnapshots, BackupAndRestoreRules) {
  const fs::path dir = fresh_dir();
  ContentStore empty((dir / "empty.sqlite").string());
  EXPECT_FALSE(empty.backup_to((dir / "empty.sqlite.shadow").string()));
  EXPECT_FALSE(fs::exists(dir / "empty.sqlite.shadow"));
  EXPECT_TRUE(empty.backup_to((dir / "empty.sqlite.provider_guard_3").string()));

  const std::string path = make_catalog_with_shadow(dir);
  ContentStore live(path);
  live.create_or_get_provider("Three", "m3u", "", "", "");
  live.channels_fts_dirty = live.vod_fts_dirty = live.series_fts_dirty = false;
  EXPECT_FALSE(live.restore_from((dir / "absent.sqlite").string()));  // created empty, refused
  EXPECT_FALSE(live.restore_from((dir / "empty.sqlite").string()));   // no providers, refused
  EXPECT_EQ(live.get_all_providers().size(), 3u);

  ASSERT_TRUE(live.restore_from(path + ".shadow"));
  EXPECT_EQ(live.get_all_providers().size(), 2u);
  EXPECT_TRUE(live.channels_fts_dirty && live.vod_fts_dirty && live.series_fts_dirty);
  EXPECT_EQ(live.id_cache.size(), 0u);

  ContentStore closed((dir / "no" / "dir.sqlite").string());
  EXPECT_FALSE(closed.is_open());
  EXPECT_FALSE(closed.backup_to((dir / "x").string()));
  EXPECT_FALSE(closed.restore_from(path + ".shadow"));
}

// Snapshots of an encrypted catalogue are keyed like it.
TEST(ContentSnapshots, EncryptedSnapshotRoundTrip) {
  ASSERT_EQ(table().catalog_set_encryption_key(test_key(), 32), 0);
  const std::string path = make_catalog_with_shadow(fresh_dir());
  EXPECT_EQ(read_bytes(path + ".shadow").find("SQLite format 3"), std::string::npos);
  remove_live_file(path);
  EXPECT_EQ(providers_of(path), "One,Two");
  table().catalog_clear_encryption_key();
}

// After the catalogue is migrated, the plain snapshot beside it is replaced by
// an encrypted one at the next backup instead of failing for ever.
TEST(ContentSnapshots, PlainSnapshotIsReplacedOnceTheCatalogueIsKeyed) {
  const std::string path = make_catalog_with_shadow(fresh_dir());
  ASSERT_EQ(read_bytes(path + ".shadow").substr(0, 15), "SQLite format 3");
  ASSERT_EQ(table().catalog_set_encryption_key(test_key(), 32), 0);
  ASSERT_TRUE(table().catalog_migrate_database(path.c_str()));
  {
    ContentStore store(path);
    ASSERT_EQ(store.get_all_providers().size(), 2u);
    EXPECT_TRUE(store.backup_to(path + ".shadow"));
  }
  EXPECT_EQ(read_bytes(path + ".shadow").find("SQLite format 3"), std::string::npos);
  remove_live_file(path);
  EXPECT_EQ(providers_of(path), "One,Two");
  table().catalog_clear_encryption_key();
}

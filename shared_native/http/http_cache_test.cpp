/*
 * Exercises the response cache against real SQLite files and body files in temporary folders,
 * first through the C++ class and then through the C table functions. The fixture opens a new
 * cache for each of its tests, and its put helper writes a body file before storing the row,
 * because eviction and the byte total depend on the files on disk. The cases cover keys,
 * replacement, expiry, both limits, file modes and the masking of accounts. The last ones reopen a
 * database with rows of an older form and sweep partial files out of a body folder.
 */
#include "http/http_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "frame/vyk_functions.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using catalog::http::CacheEntry;
using catalog::http::HttpCache;
using catalog::http::unix_now;

namespace {

// Gives each test its own folder and an open cache. TearDown closes the cache while the temporary
// folder still exists.
class HttpCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { cache_ = HttpCache::open(root_ + "/db/http_cache_v2.sqlite", root_ + "/bodies"); }
  void TearDown() override { cache_.reset(); }

  // Stores an entry for `url` with a body file of `size` bytes.
  CacheEntry put(const std::string& url, size_t size, int64_t expires_at = 0) {
    CacheEntry entry;
    entry.url = url;
    entry.expires_at = expires_at;
    entry.file_path = cache_->body_path(url);
    entry.last_checked_at = unix_now();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // The store below then sees its full size when it applies the byte limit.
    std::ofstream(entry.file_path, std::ios::binary) << std::string(size, 'x');
    cache_->store(entry);
    return entry;
  }

  // Declaration order matters: root_ is initialised from dir_, so dir_ has to come first.
  testing_support::ScopedTempDir dir_{"http-cache"};
  std::string root_ = dir_.path().string();
  std::unique_ptr<HttpCache> cache_;
};

// Keeps only the permission bits. If stat fails, st stays zeroed and the result is 0, which
// matches none of the expected modes.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST_F(HttpCacheTest, BodyPathIsTheStableSha256OfTheUrl) {
  const std::string path = cache_->body_path("http://example.invalid/a");
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(root_ + "/bodies"));
  EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(path, cache_->body_path("http://example.invalid/a"));
  // The well-known digest of "abc" pins the hash itself; a changed hash or hex form would orphan
  // the body files already on disk.
  EXPECT_EQ(HttpCache::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(HttpCacheTest, StoreReplacesTheRowOfTheSameUrl) {
  put("http://h/x", 10);
  CacheEntry second = put("http://h/x", 20);
  second.etag = "\"v2\"";
  cache_->store(second);
  const auto found = cache_->lookup("http://h/x");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->etag, "\"v2\"");
  // 20 and not 30: both puts write the same body path, and the later row replaces the earlier one.
  // The third store changes only the etag.
  EXPECT_EQ(cache_->total_bytes(), 20);
  EXPECT_FALSE(cache_->lookup("http://h/other"));
}

TEST_F(HttpCacheTest, PruneRemovesOnlyPassedExpiriesWithTheirFiles) {
  const int64_t now = unix_now();
  const CacheEntry never = put("http://h/never", 1, 0);
  // One second in the past is enough to count as passed, while an expiry of 0 is kept however old
  // the entry is.
  const CacheEntry passed = put("http://h/passed", 1, now - 1);
  const CacheEntry later = put("http://h/later", 1, now + 3600);
  cache_->prune_expired();
  EXPECT_TRUE(cache_->lookup(never.url));
  EXPECT_TRUE(fs::exists(never.file_path));
  EXPECT_FALSE(cache_->lookup(passed.url));
  EXPECT_FALSE(fs::exists(passed.file_path));
  EXPECT_TRUE(cache_->lookup(later.url));
}

// The two predicates are not opposites: with an expiry of 0 both are false, so such an entry is
// neither served unasked nor pruned.
TEST_F(HttpCacheTest, FreshnessNeedsAPositiveExpiry) {
  const int64_t now = unix_now();
  CacheEntry entry;
  entry.expires_at = 0;  // no max-age: revalidate, but never pruned
  EXPECT_FALSE(entry.is_fresh(now));
  EXPECT_FALSE(entry.is_expired(now));
  entry.expires_at = now;  // fresh through its own second
  EXPECT_TRUE(entry.is_fresh(now));
  EXPECT_FALSE(entry.is_expired(now));
  entry.expires_at = now - 1;
  EXPECT_FALSE(entry.is_fresh(now));
  EXPECT_TRUE(entry.is_expired(now));
}

TEST_F(HttpCacheTest, ClearAndRemoveDropRowsButKeepFiles) {
  const CacheEntry a = put("http://h/a", 5);
  const CacheEntry b = put("http://h/b", 7);
  cache_->remove(a.url);
  EXPECT_FALSE(cache_->lookup(a.url));
  // Of 5 + 7 bytes only the 7 of "b" remain counted, although the file of "a" is still there: the
  // total follows the rows, not the folder.
  EXPECT_EQ(cache_->total_bytes(), 7);
  cache_->clear();
  EXPECT_EQ(cache_->total_bytes(), 0);
  EXPECT_EQ(cache_->list_entries_json(), "[]");
  EXPECT_TRUE(fs::exists(a.file_path));
  EXPECT_TRUE(fs::exists(b.file_path));
}

TEST_F(HttpCacheTest, EvictsLeastRecentlyUsedBeyondTheEntryLimit) {
  cache_->set_max_entries(2);
  const CacheEntry a = put("http://h/a", 1);
  const CacheEntry b = put("http://h/b", 1);
  // Same second for all three: use breaks the tie through the row order,
  // so touch "a" by storing it again to make "b" the oldest.
  cache_->store(a);
  // The order of use is now b, a, c. Three entries against a limit of 2 evict one, the oldest,
  // which is "b" together with its file.
  const CacheEntry c = put("http://h/c", 1);
  EXPECT_TRUE(cache_->lookup(a.url));
  EXPECT_FALSE(cache_->lookup(b.url));
  EXPECT_FALSE(fs::exists(b.file_path));
  EXPECT_TRUE(cache_->lookup(c.url));
  // Lowering the limit takes effect at once.
  cache_->set_max_entries(1);
  EXPECT_FALSE(cache_->lookup(a.url));
  EXPECT_TRUE(cache_->lookup(c.url));
}

TEST_F(HttpCacheTest, EvictsBeyondTheByteLimitButKeepsTheNewestEntry) {
  const CacheEntry a = put("http://h/a", 600);
  const CacheEntry b = put("http://h/b", 300);
  cache_->set_max_bytes(1000);
  // 600 + 300 stays below 1000, so setting the limit evicts nothing yet.
  EXPECT_EQ(cache_->total_bytes(), 900);
  const CacheEntry c = put("http://h/c", 200);  // 1100 > 1000: "a" goes
  EXPECT_FALSE(cache_->lookup(a.url));
  EXPECT_FALSE(fs::exists(a.file_path));
  EXPECT_EQ(cache_->total_bytes(), 500);
  // One body larger than the whole limit is still kept: its caller reads it next.
  const CacheEntry huge = put("http://h/huge", 5000);
  // The sum is 300 + 200 + 5000 = 5500. Dropping "b" and "c" still leaves 5000, above the limit of
  // 1000, yet the newest entry stays.
  EXPECT_TRUE(cache_->lookup(huge.url));
  EXPECT_TRUE(fs::exists(huge.file_path));
  EXPECT_EQ(cache_->total_bytes(), 5000);
  EXPECT_FALSE(cache_->lookup(c.url));
}

TEST_F(HttpCacheTest, FilesArePrivateAndListingsMaskCredentials) {
  const CacheEntry entry = put("http://panel/player_api.php?username=alice&password=s3cret", 3);
  EXPECT_EQ(mode_of(root_ + "/bodies"), 0700u);
  EXPECT_EQ(mode_of(root_ + "/db"), 0700u);
  EXPECT_EQ(mode_of(root_ + "/db/http_cache_v2.sqlite"), 0600u);
  const std::string listing = cache_->list_entries_json();
  EXPECT_EQ(listing.find("s3cret"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("alice"), std::string::npos) << listing;
  // The path can be listed unmasked because its file name is a hash of the URL and shows nothing
  // of the account.
  EXPECT_NE(listing.find("\"file_path\":\"" + entry.file_path + "\""), std::string::npos) << listing;
}

// Every file of the database, log included, as one text.
std::string database_bytes(const std::string& db_path) {
  // In write-ahead mode recent changes may sit in the -wal file and not yet in the main one, so a
  // search of the main file alone could miss text. A file that does not exist adds nothing.
  std::string all;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::ifstream in(db_path + suffix, std::ios::binary);
    all += std::string(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

// The database is not encrypted: panel accounts in URLs must never reach it,
// and rows an older version stored with plain URLs go at the next open.
TEST_F(HttpCacheTest, RowsHoldNoAccountAndPlainUrlRowsOfOldAreDropped) {
  const std::string db_path = root_ + "/db/http_cache_v2.sqlite";
  const std::string url = "http://panel/xmltv.php?username=alice&password=s3cret";
  put(url, 3);
  ASSERT_TRUE(cache_->lookup(url));
  // The caller gets the plain URL back even though the row holds only its hashed key.
  EXPECT_EQ(cache_->lookup(url)->url, url);
  EXPECT_EQ(database_bytes(db_path).find("s3cret"), std::string::npos);
  cache_->touch(url);
  cache_->forget(url);
  EXPECT_FALSE(cache_->lookup(url));
  cache_.reset();

  // A direct connection writes the row, since store would hash the URL. The cache was closed just
  // before, so this connection has the database to itself.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO cache_entries (url, etag, file_path, last_checked_at) VALUES "
                         "('http://panel/player_api.php?username=bob&password=old-secret', 'e', '/x', 1);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // Proves that the secret really is on disk before the reopen; otherwise the search for it
  // afterwards could pass without showing anything.
  ASSERT_NE(database_bytes(db_path).find("old-secret"), std::string::npos);

  cache_ = HttpCache::open(db_path, root_ + "/bodies");
  EXPECT_FALSE(cache_->lookup("http://panel/player_api.php?username=bob&password=old-secret"));
  EXPECT_EQ(cache_->list_entries_json(), "[]");
  // Looks at the raw bytes because a deleted SQLite row can leave its text behind in free pages or
  // in the log.
  EXPECT_EQ(database_bytes(db_path).find("old-secret"), std::string::npos);
  put("http://h/after", 2);
  EXPECT_TRUE(cache_->lookup("http://h/after"));
}

// The database path runs through a regular file, so its folder cannot be created. The caller still
// gets a handle that it can query and must close.
TEST(HttpCacheSlots, UnopenableDatabaseGivesAnEmptyWorkingHandle) {
  testing_support::ScopedTempDir dir("http-cache-slots");
  const std::string root = dir.path().string();
  // A regular file where a folder would have to be.
  std::ofstream(root + "/blocker") << "x";
  void* cache = catalog_http_cache_open((root + "/blocker/sub/cache.sqlite").c_str(), (root + "/bodies").c_str());
  ASSERT_NE(cache, nullptr);
  char* listing = catalog_http_cache_list_entries(cache);
  EXPECT_STREQ(listing, "[]");
  zenthra_free_string(listing);
  EXPECT_EQ(catalog_http_cache_get_total_bytes(cache), 0);
  catalog_http_cache_close(cache);

  EXPECT_EQ(catalog_http_cache_open(nullptr, "x"), nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), "Paths are null");
  EXPECT_EQ(catalog_http_cache_list_entries(nullptr), nullptr);
  EXPECT_EQ(catalog_http_cache_get_total_bytes(nullptr), 0);
}

// A kill mid-download leaves the body's temporary file: the next start
// removes it, and leaves a transfer that is still writing alone.
TEST(HttpCacheSweep, TheFirstOpenRemovesPartialBodyFilesAKillLeft) {
  testing_support::ScopedTempDir root("http-cache-sweep");
  const std::string bodies = root.path().string() + "/bodies";
  fs::create_directories(bodies);
  // The time is set after the write, because writing would move it back to the present.
  auto make = [&](const std::string& name, std::chrono::seconds age) {
    const std::string path = bodies + "/" + name;
    std::ofstream(path) << std::string(4096, 'x');
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    return path;
  };
  const std::string killed = make("0123456789abcdef.Ab3dE9.tmp", std::chrono::hours(30));
  const std::string also_killed = make("fedcba9876543210.zzzzzz.tmp", std::chrono::minutes(10));
  // The three files that stay each miss one condition: this one was written a second ago, the next
  // has no .tmp ending, and notes.tmp lacks the hash-like name with a random middle part. The
  // removed ones are 30 hours and 10 minutes old.
  const std::string writing = make("00112233445566.Q1w2E3.tmp", std::chrono::seconds(1));
  const std::string body = make("0123456789abcdef", std::chrono::hours(30));
  const std::string other = make("notes.tmp", std::chrono::hours(30));
  auto cache = HttpCache::open(root.path().string() + "/db/http.sqlite", bodies);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_FALSE(fs::exists(also_killed));
  EXPECT_TRUE(fs::exists(writing));
  EXPECT_TRUE(fs::exists(body));
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace

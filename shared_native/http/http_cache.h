#pragma once
// The on-disk response cache of the HTTP client: a small SQLite database
// (table cache_entries: per URL the validators, an expiry time and the path
// of a body file) and a folder of body files named by the SHA-256 of the URL.
//
// Freshness: an entry with a positive expires_at is fresh through that
// second; an entry with expires_at 0 (the answer carried no max-age, as most
// panels send) is always revalidated with its validators before use.
//
// Limits: after every store the least recently used entries, and their body
// files, are evicted while there are more than max_entries entries or their
// files hold more than max_bytes; the most recently used entry always stays,
// so a single large download is never evicted by its own store.
//
// Privacy: the folder is made 0700 and the database and body files 0600,
// because URLs carry credentials and bodies hold whole catalogues. Listings
// mask credentials in URLs.
//
// Threads: every statement and every walk over body files runs under the
// cache's mutex, so one cache may be used from several threads at once.
// body_path needs no lock. close (the destructor) must not run while another
// thread is inside an operation. A cache whose database could not be opened
// finds nothing, stores nothing, lists "[]" and counts 0 bytes.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace catalog::http {

class BodyFile;

struct CacheEntry {
  std::string url;
  std::string etag;
  std::string last_modified;
  int64_t expires_at = 0;  // UTC seconds; 0: no freshness information
  std::string file_path;
  bool is_gzipped = false;  // always false: bodies are stored decoded
  int64_t last_checked_at = 0;

  // Whether the entry may answer without asking the server at `now`.
  bool is_fresh(int64_t now) const { return expires_at > 0 && now <= expires_at; }
  // Whether prune removes it: a positive expires_at that has passed.
  bool is_expired(int64_t now) const { return expires_at > 0 && now > expires_at; }
};

class HttpCache {
 public:
  static constexpr int64_t kDefaultMaxBytes = 500LL * 1024 * 1024;
  static constexpr int32_t kDefaultMaxEntries = 1000;

  // Creates the folder (and the database's folder) when missing and opens
  // the database. Never returns null: a database that cannot be opened is
  // logged and gives a cache without database.
  static std::unique_ptr<HttpCache> open(const std::string& db_path, const std::string& cache_dir);
  ~HttpCache();

  HttpCache(const HttpCache&) = delete;
  HttpCache& operator=(const HttpCache&) = delete;

  bool has_database() const { return db_ != nullptr; }
  const std::string& folder() const { return folder_; }

  std::optional<CacheEntry> lookup(const std::string& url);
  // Inserts or replaces the row of entry.url, marks it most recently used
  // and evicts beyond the limits.
  void store(const CacheEntry& entry);
  // Commits `body` onto entry.file_path and stores the entry, as one step
  // under the mutex so that eviction never sees the one without the other.
  // False (nothing stored) when the file could not be committed; the reason
  // is in body.error().
  bool store_with_body(const CacheEntry& entry, BodyFile& body);
  // Marks the entry of `url` as used now (a fresh answer from the cache).
  void touch(const std::string& url);
  // Removes the row and its body file (a stored file that no longer opens).
  void forget(const std::string& url);

  // The database row's key for `url`: "sha256:" and SHA-256(url) in hex.
  static std::string row_key(const std::string& url);
  // The folder joined with the 64 lower-case hex digits of SHA-256(url).
  std::string body_path(const std::string& url) const;
  static std::string sha256_hex(const std::string& text);

  // Table operations.
  void clear();                          // rows only; body files stay
  void remove(const std::string& url);   // the row only; the body file stays
  void prune_expired();                  // expired rows and their files
  void set_max_bytes(int64_t bytes);     // takes effect at once
  void set_max_entries(int32_t count);   // takes effect at once
  int64_t max_bytes() const { return max_bytes_.load(); }
  int32_t max_entries() const { return max_entries_.load(); }
  std::string list_entries_json();
  int64_t total_bytes();

 private:
  HttpCache(std::string folder) : folder_(std::move(folder)) {}

  void store_locked(const CacheEntry& entry);
  void evict_locked();

  sqlite3* db_ = nullptr;
  std::string folder_;
  std::atomic<int64_t> max_bytes_{kDefaultMaxBytes};
  std::atomic<int32_t> max_entries_{kDefaultMaxEntries};
  std::mutex mutex_;
};

// Current UTC time in whole seconds, and in milliseconds.
int64_t unix_now();
int64_t unix_now_ms();

}  // namespace catalog::http

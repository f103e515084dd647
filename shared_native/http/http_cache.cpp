#include "http/http_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tomcrypt.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <vector>

#include "frame/credential_mask.h"
#include "frame/json_writer.h"
#include "frame/logger.h"
#include "http/body_file.h"
#include "db/private_file.h"
#include "db/sqlite_statement.h"

namespace catalog::http {

namespace fs = std::filesystem;

namespace {

using db::Statement;
constexpr const char* kComponent = "HttpCache";
// Longer than any live transfer goes without a byte (the stall time-out).
constexpr std::chrono::seconds kStaleBodyFileAge{120};
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS cache_entries (url TEXT PRIMARY KEY, etag TEXT, last_modified TEXT, expires_at "
    "INTEGER, file_path TEXT, is_gzipped INTEGER, last_checked_at INTEGER);";

// Serialises every open in the process, so two opens of one folder never
// race on creating it or its database.
std::mutex g_open_mutex;


// Makes sure the database file exists with mode 0600 before SQLite opens it;
// SQLite gives its -wal and -shm files the database file's mode.
void make_private_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
}

// Size of a regular file, 0 when it is missing or unreadable.
int64_t file_size_or_zero(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

void remove_file_quietly(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

// Recency of use in milliseconds, kept beside the table's own columns so
// that fresh answers count as use without changing what last_checked_at
// means. Rows written before the column existed rank by last_checked_at
// (seconds), that is as the oldest.
void add_recency_column(sqlite3* db) {
  Statement probe(db, "SELECT last_used_at FROM cache_entries LIMIT 0;");
  if (!probe.ok()) sqlite3_exec(db, "ALTER TABLE cache_entries ADD COLUMN last_used_at INTEGER;", nullptr, nullptr, nullptr);
}

// Rows are keyed by the SHA-256 of their URL (the body files already are):
// panel URLs carry accounts, and this database is not encrypted. The listing
// shows the URL with its credentials masked. Rows of the older plain-URL
// form are dropped once, their pages overwritten and the log truncated.
constexpr const char* kKeyPrefix = "sha256:";

void add_shown_column(sqlite3* db) {
  Statement probe(db, "SELECT shown_url FROM cache_entries LIMIT 0;");
  if (!probe.ok()) sqlite3_exec(db, "ALTER TABLE cache_entries ADD COLUMN shown_url TEXT;", nullptr, nullptr, nullptr);
}

void drop_plain_url_rows(sqlite3* db) {
  {
    // Finalised before the checkpoint: an open read would hold the old pages.
    Statement plain(db, "SELECT 1 FROM cache_entries WHERE substr(url, 1, 7) <> 'sha256:' LIMIT 1;");
    if (!plain.ok() || !plain.next_row()) return;
  }
  sqlite3_exec(db, "PRAGMA secure_delete=ON;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "DELETE FROM cache_entries WHERE substr(url, 1, 7) <> 'sha256:';", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
  log::info("Dropped HTTP cache rows of the plain-URL form", kComponent);
}

}  // namespace

std::string HttpCache::row_key(const std::string& url) { return kKeyPrefix + sha256_hex(url); }

int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int64_t unix_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<HttpCache> HttpCache::open(const std::string& db_path, const std::string& cache_dir) {
  std::unique_ptr<HttpCache> cache(new HttpCache(cache_dir));
  std::lock_guard<std::mutex> open_guard(g_open_mutex);
  db::make_private_dirs(cache_dir);
  std::error_code ignored;
  if (fs::is_directory(cache_dir, ignored)) ::chmod(cache_dir.c_str(), 0700);
  // Once per folder and process, at its first open: what a killed run left.
  static std::set<std::string> swept;
  if (swept.insert(cache_dir).second) {
    if (const std::size_t removed = sweep_stale_body_files(cache_dir, kStaleBodyFileAge)) {
      log::info("Removed " + std::to_string(removed) + " partial body files left by an earlier run", kComponent);
    }
  }
  db::make_private_dirs(fs::path(db_path).parent_path());
  make_private_file(db_path);

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    log::error("Failed to open HTTP cache database: " + db_path, kComponent);
    sqlite3_close(db);
    return cache;
  }
  // The UI and the sync engine may open the same file through two handles.
  sqlite3_busy_timeout(db, 5000);
  char* err = nullptr;
  if (sqlite3_exec(db, kCreateTable, nullptr, nullptr, &err) != SQLITE_OK) {
    log::error(std::string("Failed to create HTTP cache schema: ") + (err ? err : "unknown error"), kComponent);
  }
  sqlite3_free(err);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  add_recency_column(db);
  add_shown_column(db);
  drop_plain_url_rows(db);
  cache->db_ = db;
  return cache;
}

HttpCache::~HttpCache() {
  if (db_) sqlite3_close_v2(db_);
}

std::optional<CacheEntry> HttpCache::lookup(const std::string& url) {
  std::lock_guard<std::mutex> guard(mutex_);
  Statement stmt(db_,
                 "SELECT url, etag, last_modified, expires_at, file_path, is_gzipped, last_checked_at FROM "
                 "cache_entries WHERE url = ?;");
  if (!stmt.ok()) return std::nullopt;
  stmt.bind_text(1, row_key(url));
  if (!stmt.next_row()) return std::nullopt;
  CacheEntry entry;
  entry.url = url;
  entry.etag = stmt.column_text(1);
  entry.last_modified = stmt.column_text(2);
  entry.expires_at = stmt.column_int64(3);
  entry.file_path = stmt.column_text(4);
  entry.is_gzipped = stmt.column_int64(5) != 0;
  entry.last_checked_at = stmt.column_int64(6);
  return entry;
}

void HttpCache::store(const CacheEntry& entry) {
  std::lock_guard<std::mutex> guard(mutex_);
  store_locked(entry);
}

bool HttpCache::store_with_body(const CacheEntry& entry, BodyFile& body) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!body.commit()) return false;
  store_locked(entry);
  return true;
}

void HttpCache::store_locked(const CacheEntry& entry) {
  Statement stmt(db_,
                 "INSERT OR REPLACE INTO cache_entries (url, etag, last_modified, expires_at, file_path, is_gzipped, "
                 "last_checked_at, last_used_at, shown_url) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);");
  if (!stmt.ok()) return;
  stmt.bind_text(1, row_key(entry.url));
  stmt.bind_text(9, log::mask_credentials(entry.url));
  stmt.bind_text(2, entry.etag);
  stmt.bind_text(3, entry.last_modified);
  stmt.bind_int64(4, entry.expires_at);
  stmt.bind_text(5, entry.file_path);
  stmt.bind_int64(6, int64_t{entry.is_gzipped ? 1 : 0});
  stmt.bind_int64(7, entry.last_checked_at);
  stmt.bind_int64(8, unix_now_ms());
  stmt.step();
  evict_locked();
}

void HttpCache::touch(const std::string& url) {
  std::lock_guard<std::mutex> guard(mutex_);
  Statement stmt(db_, "UPDATE cache_entries SET last_used_at = ? WHERE url = ?;");
  if (!stmt.ok()) return;
  stmt.bind_int64(1, unix_now_ms());
  stmt.bind_text(2, row_key(url));
  stmt.step();
}

void HttpCache::forget(const std::string& url) {
  std::lock_guard<std::mutex> guard(mutex_);
  Statement stmt(db_, "DELETE FROM cache_entries WHERE url = ?;");
  if (!stmt.ok()) return;
  stmt.bind_text(1, row_key(url));
  stmt.step();
  remove_file_quietly(body_path(url));
}

void HttpCache::evict_locked() {
  // Newest first; ties (same second) fall back to insertion order.
  Statement stmt(db_,
                 "SELECT url, file_path FROM cache_entries ORDER BY COALESCE(last_used_at, last_checked_at, 0) DESC, "
                 "rowid DESC;");
  if (!stmt.ok()) return;
  const int64_t max_bytes = max_bytes_.load();
  const int64_t max_entries = max_entries_.load();
  std::vector<std::pair<std::string, std::string>> victims;
  int64_t kept = 0;
  int64_t bytes = 0;
  bool over = false;
  while (stmt.next_row()) {
    const std::string path = stmt.column_text(1);
    const int64_t size = file_size_or_zero(path);
    if (kept > 0 && (over || kept >= max_entries || bytes + size > max_bytes)) {
      // Once one entry does not fit, every older one goes too: least
      // recently used first, without skipping to smaller old entries.
      over = true;
      victims.emplace_back(stmt.column_text(0), path);
      continue;
    }
    ++kept;
    bytes += size;
  }
  if (victims.empty()) return;
  Statement remove(db_, "DELETE FROM cache_entries WHERE url = ?;");
  if (!remove.ok()) return;
  for (const auto& [url, path] : victims) {
    remove.reset();
    remove.bind_text(1, url);
    remove.step();
    remove_file_quietly(path);
  }
}

std::string HttpCache::sha256_hex(const std::string& text) {
  hash_state state;
  unsigned char digest[32];
  sha256_init(&state);
  sha256_process(&state, reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned long>(text.size()));
  sha256_done(&state, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char byte : digest) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0f]);
  }
  return out;
}

std::string HttpCache::body_path(const std::string& url) const {
  return (fs::path(folder_) / sha256_hex(url)).string();
}

void HttpCache::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  Statement stmt(db_, "DELETE FROM cache_entries;");
  if (stmt.ok()) stmt.step();
}

void HttpCache::remove(const std::string& url) {
  std::lock_guard<std::mutex> guard(mutex_);
  Statement stmt(db_, "DELETE FROM cache_entries WHERE url = ?;");
  if (!stmt.ok()) return;
  stmt.bind_text(1, row_key(url));
  stmt.step();
}

void HttpCache::prune_expired() {
  std::lock_guard<std::mutex> guard(mutex_);
  const int64_t now = unix_now();
  {
    Statement select(db_, "SELECT file_path FROM cache_entries WHERE expires_at > 0 AND expires_at < ?;");
    if (!select.ok()) return;
    select.bind_int64(1, now);
    while (select.next_row()) {
      if (!select.column_is_null(0)) remove_file_quietly(select.column_text(0));
    }
  }
  Statement remove(db_, "DELETE FROM cache_entries WHERE expires_at > 0 AND expires_at < ?;");
  if (!remove.ok()) return;
  remove.bind_int64(1, now);
  remove.step();
}

void HttpCache::set_max_bytes(int64_t bytes) {
  max_bytes_ = bytes;
  std::lock_guard<std::mutex> guard(mutex_);
  evict_locked();
}

void HttpCache::set_max_entries(int32_t count) {
  max_entries_ = count;
  std::lock_guard<std::mutex> guard(mutex_);
  evict_locked();
}

std::string HttpCache::list_entries_json() {
  std::lock_guard<std::mutex> guard(mutex_);
  json::JsonWriter writer;
  writer.begin_array();
  Statement stmt(db_,
                 "SELECT COALESCE(shown_url, ''), etag, expires_at, file_path, last_checked_at FROM cache_entries;");
  while (stmt.next_row()) {
    writer.begin_object();
    writer.field_string("url", log::mask_credentials(stmt.column_text(0)));
    writer.field_string("etag", stmt.column_text(1));
    writer.field_int("expires_at", stmt.column_int64(2));
    writer.field_string("file_path", stmt.column_text(3));
    writer.field_int("last_checked_at", stmt.column_int64(4));
    writer.end_object();
  }
  writer.end_array();
  return writer.take();
}

int64_t HttpCache::total_bytes() {
  std::lock_guard<std::mutex> guard(mutex_);
  Statement stmt(db_, "SELECT file_path FROM cache_entries;");
  int64_t total = 0;
  while (stmt.next_row()) {
    if (stmt.column_is_null(0)) continue;
    const int64_t size = file_size_or_zero(stmt.column_text(0));
    if (size <= INT64_MAX - total) total += size;
  }
  return total;
}

}  // namespace catalog::http

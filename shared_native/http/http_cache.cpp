#include "http/http_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tomcrypt.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "frame/credential_mask.h"
#include "frame/json_writer.h"
#include "frame/logger.h"
#include "http/body_file.h"

namespace catalog::http {

namespace fs = std::filesystem;

namespace {

constexpr const char* kComponent = "HttpCache";
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS cache_entries (url TEXT PRIMARY KEY, etag TEXT, last_modified TEXT, expires_at "
    "INTEGER, file_path TEXT, is_gzipped INTEGER, last_checked_at INTEGER);";

// Serialises every open in the process, so two opens of one folder never
// race on creating it or its database.
std::mutex g_open_mutex;

// One prepared statement; finalised on scope exit.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return stmt_ != nullptr; }
  void bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void bind(int index, int64_t number) { sqlite3_bind_int64(stmt_, index, number); }
  bool step_row() { return sqlite3_step(stmt_) == SQLITE_ROW; }
  void run() { sqlite3_step(stmt_); }
  void reset() { sqlite3_reset(stmt_); }
  std::string text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Creates `dir` and its missing parents with mode 0700; errors are left to
// the first write into it.
void make_private_dirs(const fs::path& dir) {
  if (dir.empty()) return;
  std::error_code ignored;
  if (fs::exists(dir, ignored)) return;
  make_private_dirs(dir.parent_path());
  ::mkdir(dir.c_str(), 0700);
}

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
  if (!probe) sqlite3_exec(db, "ALTER TABLE cache_entries ADD COLUMN last_used_at INTEGER;", nullptr, nullptr, nullptr);
}

}  // namespace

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
  make_private_dirs(cache_dir);
  std::error_code ignored;
  if (fs::is_directory(cache_dir, ignored)) ::chmod(cache_dir.c_str(), 0700);
  make_private_dirs(fs::path(db_path).parent_path());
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
  if (!stmt) return std::nullopt;
  stmt.bind(1, url);
  if (!stmt.step_row()) return std::nullopt;
  CacheEntry entry;
  entry.url = stmt.text(0);
  entry.etag = stmt.text(1);
  entry.last_modified = stmt.text(2);
  entry.expires_at = stmt.integer(3);
  entry.file_path = stmt.text(4);
  entry.is_gzipped = stmt.integer(5) != 0;
  entry.last_checked_at = stmt.integer(6);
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
                 "last_checked_at, last_used_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?);");
  if (!stmt) return;
  stmt.bind(1, entry.url);
  stmt.bind(2, entry.etag);
  stmt.bind(3, entry.last_modified);
  stmt.bind(4, entry.expires_at);
  stmt.bind(5, entry.file_path);
  stmt.bind(6, int64_t{entry.is_gzipped ? 1 : 0});
  stmt.bind(7, entry.last_checked_at);
  stmt.bind(8, unix_now_ms());
  stmt.run();
  evict_locked();
}

void HttpCache::touch(const std::string& url) {
  std::lock_guard<std::mutex> guard(mutex_);
  Statement stmt(db_, "UPDATE cache_entries SET last_used_at = ? WHERE url = ?;");
  if (!stmt) return;
  stmt.bind(1, unix_now_ms());
  stmt.bind(2, url);
  stmt.run();
}

void HttpCache::forget(const std::string& url) {
  std::lock_guard<std::mutex> guard(mutex_);
  Statement stmt(db_, "DELETE FROM cache_entries WHERE url = ?;");
  if (!stmt) return;
  stmt.bind(1, url);
  stmt.run();
  remove_file_quietly(body_path(url));
}

void HttpCache::evict_locked() {
  // Newest first; ties (same second) fall back to insertion order.
  Statement stmt(db_,
                 "SELECT url, file_path FROM cache_entries ORDER BY COALESCE(last_used_at, last_checked_at, 0) DESC, "
                 "rowid DESC;");
  if (!stmt) return;
  const int64_t max_bytes = max_bytes_.load();
  const int64_t max_entries = max_entries_.load();
  std::vector<std::pair<std::string, std::string>> victims;
  int64_t kept = 0;
  int64_t bytes = 0;
  bool over = false;
  while (stmt.step_row()) {
    const std::string path = stmt.text(1);
    const int64_t size = file_size_or_zero(path);
    if (kept > 0 && (over || kept >= max_entries || bytes + size > max_bytes)) {
      // Once one entry does not fit, every older one goes too: least
      // recently used first, without skipping to smaller old entries.
      over = true;
      victims.emplace_back(stmt.text(0), path);
      continue;
    }
    ++kept;
    bytes += size;
  }
  if (victims.empty()) return;
  Statement remove(db_, "DELETE FROM cache_entries WHERE url = ?;");
  if (!remove) return;
  for (const auto& [url, path] : victims) {
    remove.reset();
    remove.bind(1, url);
    remove.run();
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
  if (stmt) stmt.run();
}

void HttpCache::remove(const std::string& url) {
  std::lock_guard<std::mutex> guard(mutex_);
  Statement stmt(db_, "DELETE FROM cache_entries WHERE url = ?;");
  if (!stmt) return;
  stmt.bind(1, url);
  stmt.run();
}

void HttpCache::prune_expired() {
  std::lock_guard<std::mutex> guard(mutex_);
  const int64_t now = unix_now();
  {
    Statement select(db_, "SELECT file_path FROM cache_entries WHERE expires_at > 0 AND expires_at < ?;");
    if (!select) return;
    select.bind(1, now);
    while (select.step_row()) {
      if (!select.is_null(0)) remove_file_quietly(select.text(0));
    }
  }
  Statement remove(db_, "DELETE FROM cache_entries WHERE expires_at > 0 AND expires_at < ?;");
  if (!remove) return;
  remove.bind(1, now);
  remove.run();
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
  Statement stmt(db_, "SELECT url, etag, expires_at, file_path, last_checked_at FROM cache_entries;");
  while (stmt && stmt.step_row()) {
    writer.begin_object();
    writer.field_string("url", log::mask_credentials(stmt.text(0)));
    writer.field_string("etag", stmt.text(1));
    writer.field_int("expires_at", stmt.integer(2));
    writer.field_string("file_path", stmt.text(3));
    writer.field_int("last_checked_at", stmt.integer(4));
    writer.end_object();
  }
  writer.end_array();
  return writer.take();
}

int64_t HttpCache::total_bytes() {
  std::lock_guard<std::mutex> guard(mutex_);
  Statement stmt(db_, "SELECT file_path FROM cache_entries;");
  int64_t total = 0;
  while (stmt && stmt.step_row()) {
    if (stmt.is_null(0)) continue;
    const int64_t size = file_size_or_zero(stmt.text(0));
    if (size <= INT64_MAX - total) total += size;
  }
  return total;
}

}  // namespace catalog::http

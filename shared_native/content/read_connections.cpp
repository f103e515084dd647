/*
 * Lends out SQLite reader connections: acquire takes the most recently returned idle one or opens
 * a new one, and release keeps it or closes it once max_idle_ are waiting. The mutex covers the
 * idle list alone, so a slow open or close does not hold up other threads.
 */
#include "content/read_connections.h"

#include "crypto/database_key.h"
#include "frame/logger.h"

namespace catalog::content {

ReadConnections::ReadConnections(std::string db_path, size_t max_idle)
    : db_path_(std::move(db_path)), max_idle_(max_idle) {}

ReadConnections::~ReadConnections() {
  for (sqlite3* db : idle_) sqlite3_close(db);
}

sqlite3* ReadConnections::open_one() const {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    log::warning("Reader connection failed to open: " + std::string(db ? sqlite3_errmsg(db) : "unknown error"),
                 "ContentStore");
    // SQLite can hand back a handle even when the open fails; it carries the error text and must
    // still be closed.
    if (db) sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  // The key goes in first, because SQLCipher needs it before anything reads the file.
  if (!crypto::apply_encryption_key(db) ||
      sqlite3_exec(db, "PRAGMA query_only=1; PRAGMA temp_store=MEMORY;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    log::warning("Reader connection could not be prepared", "ContentStore");
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

sqlite3* ReadConnections::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      sqlite3* db = idle_.back();
      idle_.pop_back();
      return db;
    }
  }
  return open_one();
}

void ReadConnections::release(sqlite3* db) {
  if (!db) return;
  {
    std::lock_guard lock(mutex_);
    if (idle_.size() < max_idle_) {
      idle_.push_back(db);
      return;
    }
  }
  sqlite3_close(db);
}

}  // namespace catalog::content

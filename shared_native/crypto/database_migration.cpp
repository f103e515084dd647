/*
 * Turns a plain SQLite file into an SQLCipher one at the same path. migrate_database folds the
 * write-ahead log, moves the file aside, exports it into a keyed database attached to the same
 * connection, then renames the result to the original path. The plain copy is deleted only after
 * that rename, and failures after the move rename it back. A true result also covers having
 * nothing to do: no key, no readable file, or one already encrypted.
 */
#include "crypto/database_migration.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "crypto/database_key.h"
#include "frame/logger.h"

namespace catalog::crypto {

namespace {
constexpr const char* kComponent = "migration";
constexpr const char* kSideSuffixes[] = {"-wal", "-shm", "-journal"};

std::string sqlite_message(const char* message) { return message ? message : "unknown error"; }

bool rename_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

void remove_file(const std::string& path) {
  std::error_code ignored;
  // The error_code overload does not throw on a file system error, and a missing file is no error
  // at all.
  std::filesystem::remove(path, ignored);
}

void remove_side_files(const std::string& path) {
  for (const char* suffix : kSideSuffixes) remove_file(path + suffix);
}

// Folds P's write-ahead log into the main file and leaves WAL mode, so that
// the file moved aside holds every commit and closing removes "-wal"/"-shm".
// Called only when a "-wal" companion exists: its commits must not be lost.
bool fold_write_ahead_log(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK || !db) {
    // Closing a null handle does nothing, so this also covers an open that gave no connection.
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, 5000);
  char* message = nullptr;
  const int rc =
      sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE;", nullptr, nullptr, &message);
  if (rc != SQLITE_OK)
    log::error("Failed to checkpoint database before migration: " + sqlite_message(message), kComponent);
  sqlite3_free(message);
  sqlite3_close(db);
  return rc == SQLITE_OK;
}

// ATTACH with the path and the key bound as values: neither can change what
// the statement does, whatever characters the path holds.
bool attach_encrypted(sqlite3* db, const std::string& encrypted_path, std::string& hex) {
  sqlite3_stmt* stmt = nullptr;
  std::string literal = raw_key_literal(hex);
  bool ok = false;
  if (sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS encrypted KEY ?2;", -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, encrypted_path.c_str(), -1, SQLITE_TRANSIENT);
    // SQLITE_STATIC makes SQLite use this buffer without a copy, so literal must stay unchanged
    // until the statement is finalized; the wipe comes after that.
    sqlite3_bind_text(stmt, 2, literal.c_str(), static_cast<int>(literal.size()), SQLITE_STATIC);
    ok = sqlite3_step(stmt) == SQLITE_DONE;
  }
  // Logged before the finalize, since later calls on the connection may replace its error message.
  if (!ok) log::error("Failed to attach encrypted database: " + sqlite_message(sqlite3_errmsg(db)), kComponent);
  sqlite3_finalize(stmt);
  wipe_text(literal);
  // Empties the caller's key text too, on success and failure alike.
  wipe_text(hex);
  return ok;
}
}  // namespace

bool is_readable_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in.is_open();
}

bool is_encrypted_database(const std::string& path) {
  if (!is_readable_file(path)) return false;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // Too short for a full SQLite header, so an empty file counts as plain and migration goes on
  // with it.
  if (ec || size < 16) return false;
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be read at this point counts as encrypted, which makes migrate_database
  // leave it alone.
  if (!in.is_open()) return true;
  char header[16] = {};
  in.read(header, sizeof header);
  if (in.gcount() < 16) return true;
  // A plain file starts with these 15 characters and a zero byte, which is left out of the
  // comparison. Any other start counts as encrypted.
  return std::string(header, 15) != "SQLite format 3";
}

bool migrate_database(const std::string& path) {
  if (!has_encryption_key() || !is_readable_file(path) || is_encrypted_database(path)) return true;
  // The key or the file may have changed since the quiet test above.
  if (!has_encryption_key()) {
    log::error("Cannot migrate database: no encryption key set", kComponent);
    return false;
  }
  if (!is_readable_file(path)) {
    log::debug("No database to migrate: " + path, kComponent);
    return true;
  }
  if (is_encrypted_database(path)) {
    log::debug("Database already encrypted: " + path, kComponent);
    return true;
  }
  log::info("Migrating unencrypted database: " + path, kComponent);

  // Both names lie beside the original, so plain renames are enough: catalog.sqlite moves to
  // catalog.sqlite.unencrypted, and catalog.sqlite.encrypted later takes its place.
  const std::string plain_path = path + ".unencrypted";
  const std::string encrypted_path = path + ".encrypted";
  std::error_code ec;
  if (std::filesystem::exists(path + "-wal", ec) && !fold_write_ahead_log(path)) {
    log::error("Failed to prepare database for migration", kComponent);
    return false;
  }
  // Must follow the fold, as "-wal" may hold commits until then. Old side files left here would
  // end up beside the encrypted file that takes this path.
  remove_side_files(path);
  if (!rename_file(path, plain_path)) {
    log::error("Failed to rename database for migration", kComponent);
    return false;
  }
  // Undoes the move. Each failure path closes the connection first, so the file is not renamed
  // under an open handle.
  auto restore_plain = [&] { rename_file(plain_path, path); };

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(plain_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
      !db) {
    log::error("Failed to open unencrypted database", kComponent);
    sqlite3_close(db);
    restore_plain();
    return false;
  }
  // Another thread may have cleared the key since the checks above, so an empty result is possible
  // here.
  std::optional<std::string> hex = held_key_hex();
  if (!hex) {
    log::error("Failed to get encryption key", kComponent);
    sqlite3_close(db);
    restore_plain();
    return false;
  }
  remove_side_files(encrypted_path);
  if (!attach_encrypted(db, encrypted_path, *hex)) {
    sqlite3_close(db);
    remove_file(encrypted_path);
    restore_plain();
    return false;
  }
  char* message = nullptr;
  // sqlcipher_export copies the schema and rows of the main database into the attached one, whose
  // pages are encrypted with the key given at ATTACH.
  if (sqlite3_exec(db, "SELECT sqlcipher_export('encrypted');", nullptr, nullptr, &message) != SQLITE_OK) {
    log::error("Failed to export data: " + sqlite_message(message), kComponent);
    sqlite3_free(message);
    // Detached and closed before the removal, because the connection still has the half-written
    // file open.
    sqlite3_exec(db, "DETACH DATABASE encrypted;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    remove_file(encrypted_path);
    remove_side_files(encrypted_path);
    restore_plain();
    return false;
  }
  sqlite3_exec(db, "DETACH DATABASE encrypted;", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  if (!rename_file(encrypted_path, path)) {
    log::error("Failed to replace database with encrypted version", kComponent);
    restore_plain();
    remove_file(encrypted_path);
    return false;
  }
  // Only now is the encrypted file in place; deleting the plain copy any earlier would leave
  // nothing to restore.
  remove_file(plain_path);
  remove_side_files(plain_path);
  remove_side_files(encrypted_path);
  log::info("Database migration completed successfully: " + path, kComponent);
  return true;
}

}  // namespace catalog::crypto

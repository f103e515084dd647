/*
 * Checks the move from a plain to an encrypted database on real files: the normal case, the cases
 * with nothing to convert, and a failed conversion. A helper builds the hardest input, a database
 * whose newest commit is still in its log, and another reads the result back through a keyed
 * connection. The encryption key is state held outside the tests, so each test sets it through the
 * API table and clears it at its end. Results are judged from the raw bytes and from side files as
 * well as from the return value.
 */
#include "crypto/database_migration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "content/content_test_fixture.h"
#include "crypto/database_key.h"

using namespace content_testing;
namespace fs = std::filesystem;

namespace {
// A plain WAL database whose last commits are still in its "-wal" file, as a
// process that ended without checkpointing leaves it.
void make_plain_file_with_commits_in_wal(const fs::path& path) {
  // The database is built under a second name because closing its connection would fold the log
  // into the main file and delete the log. The copies are taken while it is still open.
  const fs::path scratch = path.string() + ".scratch";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(scratch.c_str(), &db), SQLITE_OK);
  // With automatic checkpoints off, commits stay in the log until a checkpoint is asked for.
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t(v TEXT);"
                         "INSERT INTO t VALUES('in main');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The TRUNCATE checkpoint moves 'in main' into the main file and empties the log, so the row
  // inserted after it exists in the "-wal" file alone.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE); INSERT INTO t VALUES('only in wal');", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  // The "-shm" file is not copied, since it is just an index that SQLite rebuilds from the log.
  fs::copy_file(scratch, path);
  fs::copy_file(scratch.string() + "-wal", path.string() + "-wal");
  sqlite3_close(db);
}

std::string rows_with_key(const fs::path& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // The key has to be in place before the first statement reads the file, or its pages cannot be
  // decoded.
  catalog::crypto::apply_encryption_key(db);
  std::string out = query_one(db, "SELECT group_concat(v, ',') FROM t;");
  sqlite3_close(db);
  return out;
}
}  // namespace

TEST(DatabaseMigration, EncryptsAPlainFileWithItsWriteAheadLog) {
  const VykApi& api = table();
  const fs::path dir = fresh_dir();
  const fs::path path = dir / "it's a catalog.sqlite";  // a quote must not reach the SQL text
  make_plain_file_with_commits_in_wal(path);

  EXPECT_TRUE(api.catalog_migrate_database(path.c_str()));  // no key: nothing to do
  EXPECT_FALSE(catalog::crypto::is_encrypted_database(path.string()));

  ASSERT_EQ(api.catalog_set_encryption_key(test_key(), 32), 0);
  ASSERT_TRUE(api.catalog_migrate_database(path.c_str()));
  EXPECT_TRUE(catalog::crypto::is_encrypted_database(path.string()));
  for (const char* side : {"-wal", "-shm", ".unencrypted", ".encrypted"}) {
    EXPECT_FALSE(fs::exists(path.string() + side)) << side;
  }
  // The row's text is searched in the raw file: once the log is folded in, a copy left plain would
  // show it here.
  EXPECT_EQ(read_bytes(path).find("only in wal"), std::string::npos);
  // The first row proves that the main file was carried over, the second that the log was.
  EXPECT_EQ(rows_with_key(path), "in main,only in wal");

  // Comparing bytes also catches a second conversion that would still decrypt to the same rows.
  const std::string encrypted = read_bytes(path);
  EXPECT_TRUE(api.catalog_migrate_database(path.c_str()));  // already encrypted: untouched
  EXPECT_EQ(read_bytes(path), encrypted);
  api.catalog_clear_encryption_key();
}

TEST(DatabaseMigration, MissingAndTinyFiles) {
  const VykApi& api = table();
  const fs::path dir = fresh_dir();
  ASSERT_EQ(api.catalog_set_encryption_key(test_key(), 32), 0);
  EXPECT_FALSE(api.catalog_migrate_database(nullptr));
  EXPECT_TRUE(api.catalog_migrate_database((dir / "absent.sqlite").c_str()));
  // Opening a missing path with SQLite's defaults would create it, so a true answer alone would
  // not show that nothing was made.
  EXPECT_FALSE(fs::exists(dir / "absent.sqlite"));

  const fs::path empty = dir / "empty.sqlite";
  std::ofstream(empty).close();
  // Zero bytes is below the 16-byte minimum, so the file counts as not encrypted.
  EXPECT_FALSE(catalog::crypto::is_encrypted_database(empty.string()));
  EXPECT_TRUE(api.catalog_migrate_database(empty.c_str()));
  EXPECT_FALSE(fs::exists(empty.string() + ".unencrypted"));
  api.catalog_clear_encryption_key();
}

TEST(DatabaseMigration, FailureLeavesThePlainFileInPlace) {
  const VykApi& api = table();
  const fs::path dir = fresh_dir();
  const fs::path path = dir / "catalog.sqlite";
  run_sql(path, "CREATE TABLE t(v TEXT); INSERT INTO t VALUES('kept');");
  fs::create_directory(path.string() + ".encrypted");  // the encrypted copy cannot be written
  const std::string before = read_bytes(path);

  ASSERT_EQ(api.catalog_set_encryption_key(test_key(), 32), 0);
  EXPECT_FALSE(api.catalog_migrate_database(path.c_str()));
  EXPECT_EQ(read_bytes(path), before);
  // Together with the equal bytes this shows that the plain file is back under its own name, not
  // left under the side name.
  EXPECT_FALSE(fs::exists(path.string() + ".unencrypted"));
  api.catalog_clear_encryption_key();
}

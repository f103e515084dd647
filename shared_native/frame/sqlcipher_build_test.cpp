// The SQLite linked into the core is SQLCipher with FTS5 and encrypts pages.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

namespace {
// Gives the first column of the first row. A statement that fails to prepare, a result without
// rows and a NULL all give an empty string; finalizing a null statement does nothing.
std::string query_text(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string result;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    if (text) result = reinterpret_cast<const char*>(text);
  }
  sqlite3_finalize(stmt);
  return result;
}
}  // namespace

TEST(SqlCipherBuild, HasCipherAndFts5) {
  EXPECT_TRUE(sqlite3_compileoption_used("ENABLE_FTS5"));
  EXPECT_TRUE(sqlite3_threadsafe());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  EXPECT_FALSE(query_text(db, "PRAGMA cipher_version;").empty());
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA key = 'probe';", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(query_text(db, "PRAGMA cipher_provider;"), "openssl");
  ASSERT_EQ(sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(name); INSERT INTO t VALUES('hello world');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The prefix query matches the word "world", and the whole column comes back.
  EXPECT_EQ(query_text(db, "SELECT name FROM t WHERE t MATCH 'wor*';"), "hello world");
  sqlite3_close(db);
}

TEST(SqlCipherBuild, KeyedDatabaseIsUnreadableWithoutTheKey) {
  // The process id keeps parallel runs from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("zenthra-cipher-" + std::to_string(::getpid()) + ".db");
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The 64 hexadecimal digits in x'...' form are taken as the raw 256-bit key, not as a
  // passphrase. The key must be set before the first table access.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA key = \"x'00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff'\";"
                             "CREATE TABLE s(v TEXT); INSERT INTO s VALUES('plain secret');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  std::ifstream raw(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("plain secret"), std::string::npos);
  // An unencrypted database file starts with this text, so the header must be hidden too.
  EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);

  // Opening succeeds even without the key, because SQLite reads the file lazily; the first query
  // is what fails.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_NE(sqlite3_exec(db, "SELECT count(*) FROM s;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  std::filesystem::remove(path);
}

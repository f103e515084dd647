// keyed_sql_shell DB: runs the SQL read from standard input on DB, opened
// with the bench's key the way the core keys its databases (a raw 256-bit
// key), and prints each result row as its columns joined by '|'. The plain
// sqlite3 shell cannot open a keyed file; this one is built from the same
// SQLCipher amalgamation as the core, so the floor pays for the same cipher.
#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "bench_key.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: keyed_sql_shell DB < statements.sql\n");
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string key = "PRAGMA key = \"x'";
  for (uint8_t byte : bench::kDatabaseKey) {
    key += kDigits[byte >> 4];
    key += kDigits[byte & 0x0f];
  }
  key += "'\";";
  if (sqlite3_exec(db, key.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
  const std::string sql((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const char* cursor = sql.c_str();
  while (*cursor) {
    sqlite3_stmt* stmt = nullptr;
    const char* rest = nullptr;
    if (sqlite3_prepare_v2(db, cursor, -1, &stmt, &rest) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
      return 1;
    }
    cursor = rest;
    if (!stmt) continue;  // blank or a comment
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      for (int column = 0; column < sqlite3_column_count(stmt); ++column) {
        if (column) std::fputc('|', stdout);
        const unsigned char* text = sqlite3_column_text(stmt, column);
        if (text) std::fputs(reinterpret_cast<const char*>(text), stdout);
      }
      std::fputc('\n', stdout);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
      return 1;
    }
  }
  return sqlite3_close(db) == SQLITE_OK ? 0 : 1;
}

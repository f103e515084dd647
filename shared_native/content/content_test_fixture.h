#pragma once
// Shared by the content and key tests: the function table as callers see it,
// a per-test temporary folder, and small SQL helpers for fixtures.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "frame/vyk_api.h"
#include "support/test_files.h"

namespace content_testing {

inline const VykApi& table() {
  static const VykApi* api = [] {
    const VykApi* out = nullptr;
    vyk_entry(VYK_ABI_VERSION, &out);
    return out;
  }();
  return *api;
}

// Takes ownership of a returned text and frees it with the table's free.
inline std::string take(char* text) {
  std::string out = text ? text : "<null>";
  table().zenthra_free_string(text);
  return out;
}

// A new empty folder per call, all removed when the test process ends.
inline std::filesystem::path fresh_dir() {
  static testing_support::ScopedTempDir root("content");
  static int counter = 0;
  auto dir = root.path() / std::to_string(++counter);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs SQL on a plain connection of its own (fixture files, guide files).
inline void run_sql(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  std::string message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

inline std::string query_one(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string out = "<none>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    out = text ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(stmt);
  return out;
}

inline std::string query_one_file(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  std::string out = query_one(db, sql);
  sqlite3_close(db);
  return out;
}

inline const uint8_t* test_key() {
  static const uint8_t key[32] = {10, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                  16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
  return key;
}

}  // namespace content_testing

#pragma once
// Test fixture for the history store: a store opened through the table in a
// temporary folder, answers taken over as strings, and direct SQL on the
// store's connection to arrange times and inspect rows.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "frame/last_error.h"
#include "frame/vyk_functions.h"
#include "history/history_store.h"
#include "support/test_files.h"

namespace history_testing {

// Takes over a text the table handed out; null reads as "<null>".
inline std::string take(char* text) {
  if (!text) return "<null>";
  std::string copy(text);
  zenthra_free_string(text);
  return copy;
}

inline std::string last_error() {
  const char* text = zenthra_get_last_error();
  return text ? text : "";
}

struct HistoryFixture : ::testing::Test {
  testing_support::ScopedTempDir temp{"history"};
  std::string path = temp.file("history.sqlite");
  void* store = nullptr;

  void SetUp() override {
    store = catalog_history_open(path.c_str());
    ASSERT_NE(store, nullptr) << last_error();
  }
  void TearDown() override { catalog_history_close(store); }

  sqlite3* db() { return static_cast<catalog::history::HistoryStore*>(store)->db; }

  void exec(const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << "\n" << sql;
  }

  // First column of the first row as text ("<none>" without a row, "NULL" for NULL).
  std::string query(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string result = "<none>";
    if (sqlite3_prepare_v2(db(), sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      result = text ? text : "NULL";
    }
    sqlite3_finalize(stmt);
    return result;
  }
};

}  // namespace history_testing

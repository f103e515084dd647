#pragma once
// The layout of the history database (version 3) and the steps that bring an
// older file up to it. Only open_history_store() calls these, on the thread
// that opens, with the process-wide open lock held and before any statement is
// cached on the connection.
//
// Versions move forward only: 1 -> 2 rebuilds the channel table with its
// current unique key, 2 -> 3 adds episode series ids. Each step runs in its own
// transaction; a step that fails is rolled back, logged, leaves the version as
// it was (so the next open tries again) and loses no row.

#include <sqlite3.h>

#include <string>

namespace catalog::history::schema {

constexpr int kCurrentVersion = 3;

// Creates whatever table or index is missing and records version 3 in a new
// file. Throws std::runtime_error ("Failed to create history schema: ...", or
// "History database is busy: ..." when another connection holds the file).
void create_missing_tables(sqlite3* db);

// The version recorded in history_meta; 1 when no record exists. Throws on a
// record that is not a number and when the database stays busy.
int read_version(sqlite3* db);

bool table_exists(sqlite3* db, const char* table);
bool episode_history_has_series_id(sqlite3* db);

// Runs every step the file needs, then makes sure the series-id index exists.
// A step that fails is logged and rolled back and the open goes on.
void migrate(sqlite3* db);

// True when `rc` (a primary or extended result code) means another
// connection holds the file.
bool is_busy(int rc);
// Throws the error of a database that stayed busy past the timeout.
[[noreturn]] void throw_busy(const std::string& sqlite_message);

}  // namespace catalog::history::schema

#pragma once
// A small persistent key-value store: one plain SQLite file with one table of
// text keys and text values. Integers and booleans are converted on the way in
// and out. Every operation holds the store's recursive mutex. A store whose
// file could not be opened stays "not open": reads answer their defaults,
// get_all_json answers "{}" and writes are dropped.
//
// The web console's passcode ("web_server_password", "webServerPassword")
// never lies in the file in clear while the process holds a database key:
// it is sealed with that key on the way in and opened on the way out
// (sealed_value.h), a passcode stored in clear by an earlier run is sealed at
// the first open or read that holds the key, and replaced rows are zeroed
// and the write-ahead log emptied, so no old copy stays in the file. Without
// a key (the databases then stay plain too) it is stored as given; a sealed
// value that cannot be opened reads as absent.
//
// The caller owns the store; other parts of the core share it through
// non-owning pointers and never free it.

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace catalog::settings {

class SettingsStore {
 public:
  explicit SettingsStore(const std::string& db_path);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  bool is_open() const;
  void close();

  void set(const std::string& key, const std::string& value);
  void set_int(const std::string& key, int64_t value);
  void set_bool(const std::string& key, bool value);

  std::string get(const std::string& key, const std::string& default_value);
  int64_t get_int(const std::string& key, int64_t default_value);
  bool get_bool(const std::string& key, bool default_value);

  // Every row as one JSON object of strings, in the database's order.
  std::string get_all_json();

 private:
  // Writes the row as given; false when it was not stored.
  bool store_row(const std::string& key, const std::string& value);
  // The stored text as it lies in the file.
  std::optional<std::string> stored_row(const std::string& key);
  // The sealed form of a secret setting (the text itself without a key).
  std::string protect(const std::string& key, const std::string& value) const;
  // A secret setting as the caller sees it; seals a value found in clear.
  std::string reveal(const std::string& key, const std::string& stored);
  void seal_secrets_in_clear();
  // Folds the write-ahead log into the file and empties it.
  void truncate_log();

  mutable std::recursive_mutex mutex_;
  sqlite3* db_ = nullptr;
};

// strtoll-style decimal parse: leading blanks and a sign accepted, trailing
// text ignored; no digit or out of range gives nothing.
bool parse_int64_prefix(const std::string& text, int64_t& out);

}  // namespace catalog::settings

#pragma once
// A small persistent key-value store: one plain SQLite file with one table of
// text keys and text values. Integers and booleans are converted on the way in
// and out. Every operation holds the store's recursive mutex. A store whose
// file could not be opened stays "not open": reads answer their defaults,
// get_all_json answers "{}" and writes are dropped.
//
// The caller owns the store; other parts of the core share it through
// non-owning pointers and never free it.

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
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
  mutable std::recursive_mutex mutex_;
  sqlite3* db_ = nullptr;
};

// strtoll-style decimal parse: leading blanks and a sign accepted, trailing
// text ignored; no digit or out of range gives nothing.
bool parse_int64_prefix(const std::string& text, int64_t& out);

}  // namespace catalog::settings

/*
 * Gives tests a real store on a new file and helpers that fill it without running an ingest. SetUp
 * opens the store through the exported table, and the helpers then write with plain SQL on the
 * store's own connection. A provider comes first, then its categories, then items that refer to
 * both by the ids the helpers return. Items carry a generation, and publish makes one current by
 * moving the provider's counter and marking the search indexes dirty.
 */
#pragma once
// Test fixture: a content store opened through the table on a fresh file,
// and rows written straight into its tables the way an ingest leaves them.

#include <sqlite3.h>

#include <string>

#include "content/content_store.h"
#include "content/content_test_fixture.h"

namespace content_testing {

// An aggregate with defaults, so a test can name just the flag it needs, as in {.hidden = true}.
struct Flags {
  bool hidden = false;
  bool adult = false;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_dir();
    path_ = (dir_ / "catalog.sqlite").string();
    handle_ = table().catalog_content_open(path_.c_str());
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override { table().catalog_content_close(handle_); }

  catalog::content::ContentStore& store() { return *static_cast<catalog::content::ContentStore*>(handle_); }

  // Returns void because the ASSERT macros leave the function with a bare return. A failure
  // therefore ends only this helper: the calling one runs on, though the test is marked as failed.
  void sql(const std::string& text) {
    char* err = nullptr;
    const int rc = sqlite3_exec(store().db, text.c_str(), nullptr, nullptr, &err);
    // Copied before the free below, since SQLite owns the buffer; err stays null when the
    // statement succeeds.
    std::string message = err ? err : "";
    sqlite3_free(err);
    ASSERT_EQ(rc, SQLITE_OK) << message << "\n" << text;
  }

  int64_t provider(const std::string& name, const std::string& type = "xtream") {
    return table().catalog_content_create_or_get_provider(handle_, name.c_str(), type.c_str(), "http://panel/", "", "");
  }

  int64_t category(int64_t provider_id, const std::string& type, const std::string& name, Flags flags = {}) {
    // %Q adds the quotes and doubles any inside the text, so names with an apostrophe are fine.
    // The source id is derived from the name: "Films" gives "src-Films".
    char* text = sqlite3_mprintf(
        "INSERT INTO categories (provider_id, type, source_id, name, hidden, is_adult) VALUES (%lld, %Q, %Q, %Q, %d, "
        "%d);",
        static_cast<long long>(provider_id), type.c_str(), ("src-" + name).c_str(), name.c_str(), flags.hidden,
        flags.adult);
    sql(text);
    sqlite3_free(text);
    // Belongs to the connection's latest insert, so it must be read before anything else is
    // inserted.
    return sqlite3_last_insert_rowid(store().db);
  }

  // stream_id doubles as the series id for series rows.
  int64_t item(const std::string& table_name, int64_t provider_id, int64_t category_id, const std::string& name,
               int64_t stream_id, int64_t generation = 0, Flags flags = {}, const std::string& epg_id = "") {
    char* text = nullptr;
    // Any table name other than "channels" and "vod" ends up in the series branch.
    if (table_name == "channels") {
      text = sqlite3_mprintf(
          "INSERT INTO channels (provider_id, category_id, name, stream_id, stream_url, epg_id, generation, hidden, "
          "is_adult) VALUES (%lld, %lld, %Q, %lld, %Q, %Q, %lld, %d, %d);",
          (long long)provider_id, (long long)category_id, name.c_str(), (long long)stream_id,
          ("http://panel/live/" + std::to_string(stream_id) + ".ts").c_str(), epg_id.c_str(), (long long)generation,
          flags.hidden, flags.adult);
    } else if (table_name == "vod") {
      // Every film gets the fixed rating 7.5, which tests of the exact output can count on.
      text = sqlite3_mprintf(
          "INSERT INTO vod (provider_id, category_id, name, stream_id, rating, generation, hidden, is_adult) VALUES "
          "(%lld, %lld, %Q, %lld, 7.5, %lld, %d, %d);",
          (long long)provider_id, (long long)category_id, name.c_str(), (long long)stream_id, (long long)generation,
          flags.hidden, flags.adult);
    } else {
      // The number is stored as text in series_id, so 30 becomes '30' and comes back as a string.
      text = sqlite3_mprintf(
          "INSERT INTO series (provider_id, category_id, name, series_id, generation, hidden, is_adult) VALUES "
          "(%lld, %lld, %Q, %Q, %lld, %d, %d);",
          (long long)provider_id, (long long)category_id, name.c_str(), std::to_string(stream_id).c_str(),
          (long long)generation, flags.hidden, flags.adult);
    }
    sql(text);
    sqlite3_free(text);
    return sqlite3_last_insert_rowid(store().db);
  }

  // What a published ingest leaves behind: the provider's counter switched
  // and the kind's index marked dirty.
  void publish(int64_t provider_id, const std::string& generation_column, int64_t generation) {
    sql("UPDATE providers SET " + generation_column + " = " + std::to_string(generation) +
        " WHERE id = " + std::to_string(provider_id) + ";");
    // Sets all three flags whichever counter was moved, so publishing one kind also makes the next
    // search of the others rebuild.
    store().channels_fts_dirty = store().vod_fts_dirty = store().series_fts_dirty = true;
  }

  std::filesystem::path dir_;
  std::string path_;
  void* handle_ = nullptr;
};

}  // namespace content_testing

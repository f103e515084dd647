/*
 * Gives each guide test its own store on a new file, reachable through the function table, as the
 * C++ object behind the handle, or by querying the file itself.
 */
#pragma once
// Guide-store tests: a store opened through the table on a fresh file.

#include <gtest/gtest.h>

#include <string>

#include "content/content_test_fixture.h"
#include "epg/epg_store.h"

namespace epg_testing {

using content_testing::query_one_file;
using content_testing::table;
using content_testing::take;

class EpgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (content_testing::fresh_dir() / "epg_native_v2.sqlite").string();
    handle_ = table().catalog_epg_open(path_.c_str());
    ASSERT_NE(handle_, nullptr) << table().zenthra_get_last_error();
  }
  // Also runs when SetUp failed, with a null handle, which the close call accepts.
  void TearDown() override { table().catalog_epg_close(handle_); }

  catalog::epg::EpgStore& store() { return *static_cast<catalog::epg::EpgStore*>(handle_); }

  // A failed assertion leaves only this helper; the calling test carries on.
  void add(const char* channel, int64_t start, int64_t end, const char* title, const char* description = nullptr) {
    ASSERT_EQ(table().catalog_epg_insert_event(handle_, channel, start, end, title, description), 0)
        << table().zenthra_get_last_error();
  }

  std::string one(const std::string& sql) { return query_one_file(path_, sql); }

  std::string path_;
  void* handle_ = nullptr;
};

}  // namespace epg_testing

#include "frame/last_error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "frame/table_guard.h"

using namespace vyk::api;

TEST(LastError, FirstErrorWinsUntilCleared) {
  clear_last_error();
  EXPECT_EQ(last_error_or_null(), nullptr);
  set_last_error("DB path is null");
  set_last_error("second problem");
  EXPECT_STREQ(last_error_or_null(), "DB path is null");
  clear_last_error();
  EXPECT_EQ(last_error_or_null(), nullptr);
  set_last_error(static_cast<const char*>(nullptr));
  EXPECT_STREQ(last_error_or_null(), "Unknown error");
  clear_last_error();
}

TEST(LastError, IsPerThread) {
  clear_last_error();
  set_last_error("here");
  std::string seen_there = "unset";
  std::thread([&] {
    const char* e = last_error_or_null();
    seen_there = e ? e : "null";
    set_last_error("there");
  }).join();
  EXPECT_EQ(seen_there, "null");
  EXPECT_STREQ(last_error_or_null(), "here");
  clear_last_error();
}

TEST(LastError, GuardsCatchEverythingAndReturnTheFailureValue) {
  set_last_error("stale error from an earlier call");
  EXPECT_EQ(reporting(-1, []() -> int { throw std::runtime_error("Input data is null"); }), -1);
  EXPECT_STREQ(last_error_or_null(), "Input data is null");

  EXPECT_EQ(reporting<char*>(nullptr, []() -> char* { throw 42; }), nullptr);
  EXPECT_STREQ(last_error_or_null(), "Unknown error");

  EXPECT_EQ(reporting(0, [] { return 7; }), 7);
  EXPECT_EQ(last_error_or_null(), nullptr);

  set_last_error("kept");
  EXPECT_FALSE(quiet(false, []() -> bool { throw std::runtime_error("x"); }));
  EXPECT_STREQ(last_error_or_null(), "kept");
  clear_last_error();
}

TEST(LastError, CopyToCString) {
  char* copy = copy_to_c_string(std::string("a\0b", 3));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[0], 'a');
  EXPECT_EQ(copy[1], '\0');
  EXPECT_EQ(copy[2], 'b');
  EXPECT_EQ(copy[3], '\0');
  std::free(copy);
}

/*
 * Runs the channel history through its C functions on the fixture's store and checks both the JSON
 * handed out and the rows in channel_history. Adding a channel stamps it with the current time, so
 * the tests that check order or times overwrite tuned_time_sec by SQL afterwards. The cases cover
 * replacement, paging, the list with one entry per stream, the reading of loosely typed channel
 * members, and refused arguments.
 */
#include "history/channel_history.h"

#include <gtest/gtest.h>

#include "history/history_test_support.h"

using history_testing::HistoryFixture;
using history_testing::last_error;
using history_testing::take;

namespace {
using ChannelHistory = HistoryFixture;
}  // namespace

TEST_F(ChannelHistory, RetuningReplacesAndListsNewestFirst) {
  ASSERT_EQ(catalog_history_add_channel(store, "a", "4", R"({"name":"One","stream_id":1})"), 0);
  ASSERT_EQ(catalog_history_add_channel(store, "a", nullptr, R"({"name":"Two","stream_id":2})"), 0);
  // Gives One the time 101 and Two 102, so Two is the newer row until One is tuned again.
  exec("UPDATE channel_history SET tuned_time_sec = 100 + stream_id");
  // Tuning One again: one row, its new category and time.
  ASSERT_EQ(catalog_history_add_channel(store, "a", "", R"({"name":"One","stream_id":1})"), 0);
  EXPECT_EQ(query("SELECT count(*) FROM channel_history"), "2");
  // Replaces the time of the second tuning with a fixed 500, above Two's 102, so One must come
  // first with t = 500 * 1000.
  exec("UPDATE channel_history SET tuned_time_sec = 500 WHERE stream_id = 1");

  // One was first stored with category "4"; the missing "c" shows that replacing a row also
  // overwrites its category with the empty one.
  EXPECT_EQ(take(catalog_history_get_channels(store, nullptr, -1, 0)),
            R"([{"p":"a","t":500000,"x":{"name":"One","stream_id":1,"tv_archive":0,"tv_archive_duration":0}},)"
            R"({"p":"a","t":102000,"x":{"name":"Two","stream_id":2,"tv_archive":0,"tv_archive_duration":0}}])");
  // Offset 1 skips One, the newest row, and limit 1 leaves just Two.
  const std::string second = take(catalog_history_get_channels(store, "a", 1, 1));
  EXPECT_NE(second.find("\"name\":\"Two\""), std::string::npos) << second;
  EXPECT_EQ(second.find("\"name\":\"One\""), std::string::npos) << second;
  // Zero is a real limit and gives no rows; only a negative limit is widened.
  EXPECT_EQ(take(catalog_history_get_channels(store, "a", 0, 0)), "[]");
  EXPECT_EQ(take(catalog_history_get_channels(store, "A", -1, 0)), "[]");
}

TEST_F(ChannelHistory, UniqueListKeepsTheLatestTuningPerStream) {
  ASSERT_EQ(catalog_history_add_channel(store, "a", "1", R"({"name":"News","stream_id":7})"), 0);
  ASSERT_EQ(catalog_history_add_channel(store, "a", "2", R"({"name":"News HD","stream_id":7})"), 0);
  ASSERT_EQ(catalog_history_add_channel(store, "b", nullptr, R"({"name":"News","stream_id":7})"), 0);
  // News HD gets 300, while the rows with ids 1 and 3 get 101 and 103. The latest tuning of stream
  // 7 at provider "a" is thus News HD, and it sorts ahead of "b".
  exec("UPDATE channel_history SET tuned_time_sec = CASE channel_name WHEN 'News HD' THEN 300 ELSE 100 + id END");

  // Two names of one stream: two rows in the full list, newest first.
  const std::string all = take(catalog_history_get_channels(store, "a", -1, 0));
  // The closing quote in the second pattern keeps it from matching inside "News HD".
  EXPECT_LT(all.find("\"News HD\""), all.find("\"News\""));
  EXPECT_EQ(take(catalog_history_get_unique_channels(store, "", -1, 0)),
            R"([{"p":"a","c":"2","t":300000,"x":{"name":"News HD","stream_id":7,"tv_archive":0,)"
            R"("tv_archive_duration":0}},{"p":"b","t":103000,"x":{"name":"News","stream_id":7,"tv_archive":0,)"
            R"("tv_archive_duration":0}}])");
  // rfind from position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(take(catalog_history_get_unique_channels(store, "b", -1, 0)).rfind("[{\"p\":\"b\"", 0), 0u);
}

TEST_F(ChannelHistory, ChannelMembersAreReadByTheirRules) {
  // Digits in a string count as a number, and " 7d" reads as 7. A stream id that is not a whole
  // number, or is too big for a signed 64-bit integer, is stored as NULL. 4294967297 is 2^32 + 1
  // and is stored as 1. Empty strings become NULL, and JSON that is not an object still makes a
  // row with an empty name.
  const struct {
    const char* json;
    const char* stored;  // stream_id|stream_icon|epg_channel_id|tv_archive|tv_archive_duration|stream_link|name
  } cases[] = {
      {R"({"name":"N","stream_id":"1234","tv_archive":"1","tv_archive_duration":" 7d"})", "1234|NULL|NULL|1|7|NULL|N"},
      {R"({"name":"N","stream_id":1234,"stream_icon":"i","epg_channel_id":"e","link":"l"})", "1234|i|e|0|0|l|N"},
      {R"({"stream_id":"abc","tv_archive":true,"stream_icon":"","link":""})", "NULL|NULL|NULL|0|0|NULL|"},
      {R"({"stream_id":12.5,"tv_archive":4294967297,"tv_archive_duration":null})", "NULL|NULL|NULL|1|0|NULL|"},
      {R"({"stream_id":18446744073709551615})", "NULL|NULL|NULL|0|0|NULL|"},
      {R"([1,2])", "NULL|NULL|NULL|0|0|NULL|"},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM channel_history");
    ASSERT_EQ(catalog_history_add_channel(store, "p", nullptr, c.json), 0) << c.json;
    // In SQL, joining text with NULL gives NULL, so each column that may be NULL is spelled out as
    // 'NULL' first.
    EXPECT_EQ(query("SELECT COALESCE(stream_id,'NULL')||'|'||COALESCE(stream_icon,'NULL')||'|'||"
                    "COALESCE(epg_channel_id,'NULL')||'|'||tv_archive||'|'||tv_archive_duration||'|'||"
                    "COALESCE(stream_link,'NULL')||'|'||channel_name FROM channel_history"),
              c.stored)
        << c.json;
  }
  // Without a stream id every tuning is a row of its own.
  ASSERT_EQ(catalog_history_add_channel(store, "p", nullptr, R"([1,2])"), 0);
  // The last case of the loop left one row of the same channel, so this tuning makes two.
  EXPECT_EQ(query("SELECT count(*) FROM channel_history"), "2");

  // Text that is not JSON fails with -1 but leaves no error text, unlike the null arguments tested
  // below.
  EXPECT_EQ(catalog_history_add_channel(store, "p", nullptr, "{not json"), -1);
  EXPECT_EQ(zenthra_get_last_error(), nullptr);
}

TEST_F(ChannelHistory, NullArgumentsAreRefusedWithTheirText) {
  EXPECT_EQ(catalog_history_add_channel(store, "p", nullptr, nullptr), -1);
  EXPECT_EQ(last_error(), "Store, provider_name, or channel_json is null");
  EXPECT_EQ(catalog_history_add_channel(nullptr, "p", nullptr, "{}"), -1);
  EXPECT_EQ(last_error(), "Store, provider_name, or channel_json is null");
  EXPECT_EQ(catalog_history_get_channels(nullptr, nullptr, 1, 0), nullptr);
  EXPECT_EQ(last_error(), "Store is null");
  EXPECT_EQ(catalog_history_get_unique_channels(nullptr, nullptr, 1, 0), nullptr);
  EXPECT_EQ(last_error(), "Store is null");
}

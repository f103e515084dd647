/*
 * Checks the guide queries through the function table, comparing whole JSON answers so that key
 * order, spelling and null descriptions are pinned as well as the events. Each test fills the
 * store with a few short programmes whose times sit on or one second beside a bound. The batch
 * test also counts the SQL statements that run, which shows both the split into chunks and a
 * repeated call answered from the cache. Null handles and ids are expected to answer null and
 * leave a message in the last error.
 */
#include <gtest/gtest.h>

#include "epg/epg_test_fixture.h"

namespace epg_testing {
namespace {

TEST_F(EpgTest, WindowBoundsCaseAndCache) {
  // Against the window 1000 to 2000, the first two events share exactly one second with it and the
  // other two miss it by one second.
  add("bbc1.uk", 500, 1000, "Touches start", "d");
  add("bbc1.uk", 2000, 2500, "Touches end");
  add("bbc1.uk", 400, 999, "Before");
  add("bbc1.uk", 2001, 3000, "After");
  const std::string answer = take(table().catalog_epg_get_events(handle_, "BBC1.uk", 1000, 2000));
  EXPECT_EQ(answer,
            R"([{"start":500,"end":1000,"title":"Touches start","description":"d","epg_channel_id":"BBC1.uk"},)"
            R"({"start":2000,"end":2500,"title":"Touches end","description":null,"epg_channel_id":"BBC1.uk"}])");
  // Another spelling shares the cached entry, written as the first caller spelled it.
  EXPECT_EQ(take(table().catalog_epg_get_events(handle_, "Bbc1.UK", 1000, 2000)), answer);
  // An empty id is a valid request that matches nothing, while a null id is an error.
  EXPECT_EQ(take(table().catalog_epg_get_events(handle_, "", 1000, 2000)), "[]");
  EXPECT_EQ(table().catalog_epg_get_events(handle_, nullptr, 0, 1), nullptr);
  EXPECT_STREQ(table().zenthra_get_last_error(), "Channel ID is null");
  // A write empties the caches.
  add("bbc1.uk", 1500, 1600, "New");
  EXPECT_NE(take(table().catalog_epg_get_events(handle_, "bbc1.uk", 1000, 2000)).find("New"), std::string::npos);
}

TEST_F(EpgTest, BatchSplitsAtTheStatementLimitAndKeepsRequestOrder) {
  std::string ids = "[";
  std::vector<catalog::epg::EpgEvent> events;
  for (int i = 0; i < 900; ++i) {
    // The ids count down from CH899 while the events are inserted from ch0 upwards, so the order
    // of the answer can only come from the request. The upper case also sends each row through the
    // alias lookup.
    ids += (i ? ",\"" : "\"") + std::string("CH") + std::to_string(899 - i) + "\"";
    events.push_back({"ch" + std::to_string(i), 100, 200, "p" + std::to_string(i), ""});
  }
  // A number and a nested array are mixed in to show that entries which are not strings are
  // dropped and the rest still answered.
  ids += ",5,[\"nested\"]]";
  store().insert_events(events);
  int statements = 0;
  // SQLite calls this each time a statement starts to run, and the comma expression bumps the
  // counter and returns 0.
  sqlite3_trace_v2(store().db, SQLITE_TRACE_STMT, [](unsigned, void* n, void*, void*) { return ++*static_cast<int*>(n), 0; },
                   &statements);
  const std::string answer = take(table().catalog_epg_get_events_batch(handle_, ids.c_str(), 0, 1000));
  // Tracing ends here, before the counter is read and set back, so the statements counted are
  // those of the one call above.
  sqlite3_trace_v2(store().db, 0, nullptr, nullptr);
  // 900 ids at 898 per statement make one full chunk and one of two ids.
  EXPECT_EQ(statements, 2);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(answer.rfind(R"({"CH899":[{"start":100,"end":200,"title":"p899","description":null}],"CH898":)", 0), 0u);
  // The closing brace in the pattern ends the whole answer, so it also shows that the number and
  // the nested array after CH0 added no key.
  EXPECT_NE(answer.find(R"("CH0":[{"start":100,"end":200,"title":"p0","description":null}]})"), std::string::npos);
  // Repeated within the cache lifetime: the same text, without the database.
  statements = 0;
  sqlite3_trace_v2(store().db, SQLITE_TRACE_STMT, [](unsigned, void* n, void*, void*) { return ++*static_cast<int*>(n), 0; },
                   &statements);
  EXPECT_EQ(take(table().catalog_epg_get_events_batch(handle_, ids.c_str(), 0, 1000)), answer);
  sqlite3_trace_v2(store().db, 0, nullptr, nullptr);
  EXPECT_EQ(statements, 0);
  for (const char* empty : {"{}", "not json"}) EXPECT_EQ(take(table().catalog_epg_get_events_batch(handle_, empty, 0, 1)), "{}");
  EXPECT_EQ(take(table().catalog_epg_get_events_batch(handle_, nullptr, 0, 1)), "{}");
  // The repeated ch1 is written twice from the same list. Rows for ch1 match that exact spelling
  // first, so the CH1 key stays empty, and the unknown zz gets an empty array.
  EXPECT_EQ(take(table().catalog_epg_get_events_batch(handle_, R"(["ch1","ch1","CH1","zz"])", 0, 1000)),
            R"({"ch1":[{"start":100,"end":200,"title":"p1","description":null}],)"
            R"("ch1":[{"start":100,"end":200,"title":"p1","description":null}],"CH1":[],"zz":[]})");
}

TEST_F(EpgTest, NowPlayingBoundsAndForms) {
  add("bbc1.uk", 1000, 2000, "On air");
  add("bbc1.uk", 2001, 3000, "Later");
  add("zdf", 1500, 2500, "Other", "desc");
  const auto now_playing = [&](const char* ids, int64_t at) {
    return take(table().catalog_epg_get_now_playing(handle_, ids, at));
  };
  EXPECT_EQ(now_playing(R"(["BBC1.uk"])", 1000), R"({"BBC1.uk":{"start":1000,"end":2000,"title":"On air","description":null}})");
  // The end second still counts, and the next programme starts only at 2001, so nothing replaces
  // this one.
  EXPECT_EQ(now_playing(R"(["BBC1.uk"])", 2000), R"({"BBC1.uk":{"start":1000,"end":2000,"title":"On air","description":null}})");
  // A channel with nothing on air is left out here, whereas a batch query would give it an empty
  // array.
  EXPECT_EQ(now_playing(R"(["zdf","missing"])", 2001),
            R"({"zdf":{"start":1500,"end":2500,"title":"Other","description":"desc"}})");
  const std::string all = R"({"bbc1.uk":{"start":1000,"end":2000,"title":"On air","description":null},)"
                          R"("zdf":{"start":1500,"end":2500,"title":"Other","description":"desc"}})";
  // Null, an empty array and unreadable text all come out as an empty id list, which asks for
  // every channel.
  for (const char* every : {static_cast<const char*>(nullptr), "[]", "nonsense"}) EXPECT_EQ(now_playing(every, 1800), all);
  // A named channel with nothing on air gives an empty object and does not fall back to the full
  // list.
  EXPECT_EQ(now_playing(R"(["bbc1.uk"])", 99999), "{}");
  EXPECT_EQ(table().catalog_epg_get_now_playing(nullptr, nullptr, 0), nullptr);
  EXPECT_STREQ(table().zenthra_get_last_error(), "Store is null");
}

TEST_F(EpgTest, NowPlayingAtABoundaryIsTheProgrammeThatStarts) {
  add("news", 1000, 2000, "Ending");
  add("news", 2000, 3000, "Starting");
  add("film", 1500, 2000, "Last of the night");
  const auto now_playing = [&](const char* ids, int64_t at) {
    return take(table().catalog_epg_get_now_playing(handle_, ids, at));
  };
  // Both programmes contain second 2000. Ordering by start descending puts the one from 2000 ahead
  // of the one from 1000, and the first row is taken.
  EXPECT_EQ(now_playing(R"(["news"])", 2000), R"({"news":{"start":2000,"end":3000,"title":"Starting","description":null}})");
  EXPECT_EQ(now_playing(R"(["news"])", 1999), R"({"news":{"start":1000,"end":2000,"title":"Ending","description":null}})");
  // The film ends at 2000 with no successor, so it is still listed, while news already shows its
  // next programme.
  EXPECT_EQ(now_playing(nullptr, 2000), R"({"film":{"start":1500,"end":2000,"title":"Last of the night","description":null},)"
                                        R"("news":{"start":2000,"end":3000,"title":"Starting","description":null}})");
}

TEST_F(EpgTest, MetadataAndChannelList) {
  EXPECT_EQ(take(table().catalog_epg_list_channel_ids(handle_)), "[]");
  add("b", 10, 20, "x");
  add("a", 5, 50, "y");
  add("a", 30, 40, "z");
  EXPECT_EQ(take(table().catalog_epg_list_channel_ids(handle_)), R"(["a","b"])");
  // The latest end is 50, from the programme that starts at 5, not 40 from the one that starts
  // last. The two counts stay 0 because adding single events does not update them.
  EXPECT_EQ(take(table().catalog_epg_get_meta(handle_)),
            R"({"completed":false,"channel_count":0,"programme_count":0,"updated_at":0,"earliest_start":5,"latest_end":50})");
  EXPECT_EQ(table().catalog_epg_list_channel_ids(nullptr), nullptr);
  EXPECT_STREQ(table().zenthra_get_last_error(), "Store is null");
}

}  // namespace
}  // namespace epg_testing

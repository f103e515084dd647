/*
 * Checks the category index and the summaries against a seeded store, partly through the C
 * function table and partly through the store's own methods. The first two tests compare against
 * exact JSON or fragments of it, built from the ids the seeding calls return. The last one puts
 * the store through ingests, flag changes and deletions, then runs a plain count over the item
 * tables and expects the same id and count pairs from both answers. Seeding order matters, since
 * the default listing follows the order in which categories were added.
 */
#include <gtest/gtest.h>

#include "content/content_seed.h"

using namespace content_testing;

using ContentCategories = StoreTest;

// News gets three items of the current generation: a is plain, b is hidden and c is adult. The
// default view therefore counts 1, and the view with both filters lifted counts 3.
TEST_F(ContentCategories, CountsFollowTheVisibilityRule) {
  const int64_t filtered = provider("Filtered");
  const int64_t open = provider("Open");
  table().catalog_content_set_provider_filter_adult(handle_, filtered, true);
  // Moves this provider's live items to generation 1. The other provider is not published, and its
  // item d is seeded with generation 0 and still expected to count.
  publish(filtered, "live_generation", 1);
  const int64_t news = category(filtered, "live", "News");
  // Its one item is seeded with generation 0 while the provider shows 1, so the category stays
  // listed with a count of 0.
  const int64_t stale = category(filtered, "live", "Stale");
  category(filtered, "live", "Hidden", {.hidden = true});
  category(filtered, "live", "Adult", {.adult = true});
  // Adult in both category and item, but under a provider whose adult filter was not switched on,
  // so it is expected in the default view with a count of 1.
  const int64_t open_adult = category(open, "live", "adult open", {.adult = true});
  item("channels", filtered, news, "a", 1, 1);
  item("channels", filtered, news, "b", 2, 1, {.hidden = true});
  item("channels", filtered, news, "c", 3, 1, {.adult = true});
  item("channels", filtered, stale, "old", 4, 0);
  item("channels", open, open_adult, "d", 5, 0, {.adult = true});

  // Hidden and Adult are absent here, and the remaining three come in the order they were added:
  // News, Stale, adult open.
  EXPECT_EQ(take(table().catalog_content_get_category_index_json(handle_, "live")),
            "[{\"dbCategoryId\":" + std::to_string(news) +
                ",\"providerCategoryId\":\"src-News\",\"name\":\"News\",\"providerName\":\"Filtered\","
                "\"channelCount\":1,\"isHidden\":false,\"isAdult\":false},"
                "{\"dbCategoryId\":" +
                std::to_string(stale) +
                ",\"providerCategoryId\":\"src-Stale\",\"name\":\"Stale\",\"providerName\":\"Filtered\","
                "\"channelCount\":0,\"isHidden\":false,\"isAdult\":false},"
                "{\"dbCategoryId\":" +
                std::to_string(open_adult) +
                ",\"providerCategoryId\":\"src-adult open\",\"name\":\"adult open\",\"providerName\":\"Open\","
                "\"channelCount\":1,\"isHidden\":false,\"isAdult\":true}]");

  const std::string everything = store().get_category_index_json("live", true, true, "alpha");
  // The first name in the text has to be the one at which "Adult" is found. The comparison ignores
  // case, and "Adult" sorts before "adult open" because it is the shorter of two equal beginnings.
  EXPECT_EQ(everything.find("\"name\":\""), everything.find("\"name\":\"Adult\""));  // first by name
  EXPECT_NE(everything.find("\"name\":\"Hidden\",\"providerName\":\"Filtered\",\"channelCount\":0,\"isHidden\":true"),
            std::string::npos);
  EXPECT_NE(everything.find("\"name\":\"News\",\"providerName\":\"Filtered\",\"channelCount\":3"), std::string::npos);

  // An unknown type and a null type differ: the first gives an empty array, the second no string
  // at all.
  EXPECT_EQ(take(table().catalog_content_get_category_index_json(handle_, "movies")), "[]");
  EXPECT_EQ(table().catalog_content_get_category_index_json(handle_, nullptr), nullptr);
}

TEST_F(ContentCategories, SummariesOfAllKinds) {
  // On a store without categories each kind still has its key, with an empty array.
  EXPECT_EQ(take(table().catalog_content_get_category_summaries_json(handle_)),
            "{\"live\":[],\"vod\":[],\"series\":[]}");
  const int64_t p = provider("P");
  // Pins the time to a known value so that the whole JSON text can be compared.
  sql("UPDATE providers SET last_updated = 0;");
  const int64_t films = category(p, "vod", "Films");
  item("vod", p, films, "f1", 1);
  item("vod", p, films, "f2", 2);
  const int64_t shows = category(p, "series", "Shows");
  item("series", p, shows, "s1", 1);
  EXPECT_EQ(take(table().catalog_content_get_category_summaries_json(handle_)),
            "{\"live\":[],\"vod\":[{\"dbCategoryId\":" + std::to_string(films) +
                ",\"providerCategoryId\":\"src-Films\",\"name\":\"Films\",\"providerName\":\"P\",\"lastUpdated\":0,"
                "\"count\":2}],\"series\":[{\"dbCategoryId\":" +
                std::to_string(shows) +
                ",\"providerCategoryId\":\"src-Shows\",\"name\":\"Shows\",\"providerName\":\"P\",\"lastUpdated\":0,"
                "\"count\":1}]}");
  EXPECT_NE(store().get_category_index_json("series", false, false, "").find("\"channelCount\":1"), std::string::npos);
}

namespace {
// "id:count,…" of a summaries or index answer, in its order.
std::string counts_in(const std::string& json, const char* count_field) {
  std::string out;
  const std::string id_key = "\"dbCategoryId\":";
  const std::string count_key = std::string("\"") + count_field + "\":";
  // One dbCategoryId key marks one row. Searching on from at + 1 steps past the key just handled,
  // and the loop ends when no further key is found.
  for (size_t at = json.find(id_key); at != std::string::npos; at = json.find(id_key, at + 1)) {
    const size_t count_at = json.find(count_key, at) + count_key.size();
    // The id runs to the next comma, while the count may end at a comma or a brace: it is the last
    // field of a summary row but sits in the middle of an index row. A row with dbCategoryId 7 and
    // count 2 gives "7:2".
    out += (out.empty() ? "" : ",") + json.substr(at + id_key.size(), json.find(',', at) - at - id_key.size()) + ":" +
           json.substr(count_at, json.find_first_of(",}", count_at) - count_at);
  }
  return out;
}
}  // namespace

// The counts read from the kept buckets are the ones a count over the items
// gives, through ingests (with a playlist entry that replaces an earlier one),
// flag changes, rows without a category and a removed provider, under every
// combination of the hidden and adult filters.
TEST_F(ContentCategories, KeptCountsAnswerAsACountOverTheItems) {
  const int64_t filtered = provider("Filtered", "m3u");
  const int64_t open = provider("Open", "m3u");
  const int64_t gone = provider("Gone", "m3u");
  table().catalog_content_set_provider_filter_adult(handle_, filtered, true);
  const std::string playlist =
      "#EXTM3U\n#EXTINF:-1 tvg-id=\"n1\" group-title=\"News\",News 1\nhttp://h/1\n"
      "#EXTINF:-1 tvg-id=\"n2\" group-title=\"News\",News 2\nhttp://h/2\n"
      "#EXTINF:-1 tvg-id=\"n2\" group-title=\"Sport\",News 2\nhttp://h/2b\n"  // replaces the row above
      "#EXTINF:-1 tvg-id=\"x1\" group-title=\"XXX Adult\",Late 1\nhttp://h/3\n"
      "#EXTINF:-1 tvg-id=\"s1\" group-title=\"Sport\",Sport 1\nhttp://h/4\n";
  for (const int64_t p : {filtered, open, gone}) {
    table().catalog_content_ingest_m3u(handle_, p, playlist.c_str(), -1);
    table().catalog_content_ingest_m3u(handle_, p, playlist.c_str(), -1);  // a second generation
  }
  table().catalog_content_set_category_hidden(handle_, open, "live", "News", true);
  // Several rows carry this epg_id, one or more per provider, hence the LIMIT. The one id is then
  // used for two providers, which took in the same playlist.
  const int64_t n1 = std::stoll(query_one(store().db, "SELECT stream_id FROM channels WHERE epg_id = 'n1' LIMIT 1;"));
  table().catalog_content_set_item_hidden(handle_, "channels", filtered, n1, true);
  table().catalog_content_set_item_adult(handle_, "channels", open, n1, true);
  // A null category_id equals no category in the join, so the item has to leave the count of Sport
  // without turning up elsewhere.
  sql("UPDATE channels SET category_id = NULL WHERE epg_id = 's1' AND provider_id = " + std::to_string(open) + ";");
  const int64_t films = category(filtered, "vod", "Films");
  item("vod", filtered, films, "f1", 1);
  item("vod", filtered, films, "f2", 2, 0, {.hidden = true});
  item("series", open, category(open, "series", "Shows"), "s1", 1, 0, {.adult = true});
  // Plain SQL that goes past the store's methods, so the kept counts have to follow the rows
  // themselves. The provider and its categories stay, and are now expected with 0.
  sql("DELETE FROM channels WHERE provider_id = " + std::to_string(gone) + ";");

  struct Kind {
    const char* type;
    const char* table;
    const char* generation;
  };
  for (const Kind kind : {Kind{"live", "channels", "live_generation"}, Kind{"vod", "vod", "vod_generation"},
                          Kind{"series", "series", "series_generation"}}) {
    for (const bool hidden : {false, true}) {
      for (const bool adult : {false, true}) {
        // Builds the same "id:count" list straight from the items. COUNT(item.id) skips the null
        // that the LEFT JOIN gives for a category without matches, so such a category yields 0.
        // Rowid order matches the empty sort passed to the store below.
        std::string reference =
            "SELECT ifnull(group_concat(id || ':' || n), '') FROM (SELECT cat.id AS id, COUNT(item.id) AS n FROM "
            "categories cat JOIN providers p ON p.id = cat.provider_id LEFT JOIN " +
            std::string(kind.table) + " item ON item.category_id = cat.id AND item.generation = p." + kind.generation +
            " ";
        if (!hidden) reference += "AND item.hidden = 0 ";
        if (!adult) reference += "AND (item.is_adult = 0 OR p.filter_adult = 0) ";
        reference += "WHERE cat.type = '" + std::string(kind.type) + "' ";
        if (!hidden) reference += "AND cat.hidden = 0 ";
        if (!adult) reference += "AND (cat.is_adult = 0 OR p.filter_adult = 0) ";
        reference += "GROUP BY cat.id ORDER BY cat.rowid);";
        const std::string expected = query_one(store().db, reference);
        const std::string summaries = store().get_category_summaries_json(hidden, adult, "");
        // Starts at this kind's key and is later cut at the first closing bracket, so the rows of
        // the other kinds stay out of the comparison.
        const std::string own_kind = summaries.substr(summaries.find("\"" + std::string(kind.type) + "\":"));
        EXPECT_EQ(counts_in(own_kind.substr(0, own_kind.find(']')), "count"), expected)
            << kind.type << " hidden=" << hidden << " adult=" << adult;
        EXPECT_EQ(counts_in(store().get_category_index_json(kind.type, hidden, adult, ""), "channelCount"), expected)
            << kind.type << " hidden=" << hidden << " adult=" << adult;
      }
    }
  }
  // Emptied buckets go: only the visible generations of the two providers left.
  EXPECT_EQ(query_one(store().db, "SELECT count(*) FROM channels_category_counts WHERE items <= 0;"), "0");
  EXPECT_EQ(query_one(store().db, "SELECT group_concat(generation) FROM (SELECT DISTINCT generation FROM "
                                      "channels_category_counts ORDER BY generation);"),
            "1,2");
}

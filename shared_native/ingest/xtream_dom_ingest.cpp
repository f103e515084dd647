// Xtream panel answers held whole in memory, read with the simdjson DOM.
#include <simdjson.h>

#include <array>
#include <stdexcept>

#include "content/content_store.h"
#include "content/sqlite_statement.h"
#include "frame/logger.h"
#include "ingest/generation_protocol.h"
#include "ingest/item_rows.h"
#include "ingest/xtream_values.h"
#include "parsers/json_document.h"
#include "parsers/json_members.h"

namespace catalog::content {

namespace {

constexpr const char* kComponent = "ContentStore";

// One pointer for each name of a member table, in the order of its names.
template <size_t N>
using Members = std::array<const simdjson::dom::element*, N>;

// The objects of the answer's top-level array; false when the text does not
// parse or its root is not an array.
bool answer_array(simdjson::dom::parser& parser, const char* json, size_t length, simdjson::dom::array& items) {
  // Only a handle: the parsed document belongs to `parser`, which therefore has to outlive `items`
  // and every text view taken from it.
  simdjson::dom::element root;
  return parsers::parse_json(parser, std::string_view(json, length), root) == simdjson::SUCCESS &&
         root.get_array().get(items) == simdjson::SUCCESS;
}

// Runs `write_row(members)` for every object element that has a name; the
// count of rows written.
template <size_t N, typename WriteRow>
int64_t for_each_named_item(const char* json, size_t length, const parsers::MemberTable<N>& table, size_t name_index,
                            WriteRow write_row) {
  // Lives until the last row is written, because the rows hold views into its document.
  simdjson::dom::parser parser;
  simdjson::dom::array items;
  // A text that is no JSON array counts as 0 rows, the same as an empty list;
  // ingest_xtream_categories reports the two differently.
  if (!answer_array(parser, json, length, items)) return 0;
  // Shared by all items and filled again for each, so `write_row` must not keep member pointers
  // after it returns.
  std::array<simdjson::dom::element, N> storage;
  Members<N> members;
  int64_t written = 0;
  for (simdjson::dom::element item : items) {
    // A stray number, string or null in the list is passed over without ending the walk.
    if (!item.is_object()) continue;
    table.collect(item, storage, members);
    std::string name_storage;
    // Tested before `write_row` runs, so an item without a name does not create a category either.
    if (parsers::json_value_text(members[name_index], name_storage).empty()) continue;
    // An item whose insert reports false is left out of the count, but the walk goes on.
    if (write_row(members)) ++written;
  }
  return written;
}

// The texts of one row: views into the document, or into a buffer of their
// own for integers written as decimal text. One buffer per field read, so
// every view stays valid until the row is written.
struct TextFields {
  // A fixed array, because growing a vector would move the strings and could break views into
  // short ones. A series row needs the most: seven texts, the category and up to three ids make 11
  // of the 16.
  std::array<std::string, 16> storage;
  size_t used = 0;
  std::string_view operator()(const simdjson::dom::element* value) {
    // Reached only when a row is given more fields than there are buffers; enlarge `storage` along
    // with the row.
    if (used == storage.size()) throw std::logic_error("too many text fields in one row");
    return parsers::json_value_text(value, storage[used++]);
  }
};

// The position of a name is the index the ingests below read, so m[5] is "category_id" here.
// Reordering or inserting a name means changing those indexes, and "name" has to stay at 0, the
// `name_index` they pass.
constexpr std::array<std::string_view, 8> kLiveNames{
    "name", "stream_icon", "epg_channel_id", "num", "stream_id", "category_id", "tv_archive", "tv_archive_duration"};
constexpr std::array<std::string_view, 8> kVodNames{"name",      "stream_icon", "logo",  "container_extension",
                                                    "stream_id", "rating",      "added", "category_id"};
// The last three names are alternatives for the one series id, tried in this order.
constexpr std::array<std::string_view, 13> kSeriesNames{
    "name",   "cover",         "plot",        "cast",      "director",  "genre", "releaseDate",
    "rating", "last_modified", "category_id", "series_id", "stream_id", "id"};
const parsers::MemberTable<8> kLiveTable(kLiveNames);
const parsers::MemberTable<8> kVodTable(kVodNames);
const parsers::MemberTable<13> kSeriesTable(kSeriesNames);

}  // namespace

// run_item_ingest supplies the generation and calls back for the rows; the callback's result is
// the number written. The two ingests after this one follow the same path with their own table,
// row type and insert.
void ContentStore::ingest_xtream_live(int64_t provider_id, const char* json, size_t length) {
  IngestTiming timing("content_ingest_xtream_live provider_id=" + std::to_string(provider_id));
  static const ItemIngest kIngest{"ingest_xtream_live", kLiveItems, "channels", prepare_channel_insert, true, false};
  run_item_ingest(*this, kIngest, provider_id, timing, {}, [&](int64_t generation) {
    return for_each_named_item(json, length, kLiveTable, 0, [&](const Members<8>& m) {
      // New for each item, so its buffers start unused, and declared before the row, so they
      // outlive the views in it.
      TextFields text;
      ChannelRow row;
      row.name = text(m[0]);
      row.logo = text(m[1]);
      row.epg_id = text(m[2]);
      row.channel_number = text(m[3]);
      row.stream_id = parsers::json_item_int64(m[4]);
      // The item carries only the category's id, so that text is passed on as both of the last two
      // arguments of get_or_create_category.
      const std::string category(text(m[5]));
      row.category_id = get_or_create_category(provider_id, "live", category, category);
      row.tv_archive = parsers::json_item_int32(m[6]);
      row.tv_archive_duration = parsers::json_item_int32(m[7]);
      // Either text is enough: an ordinary channel name in a category that tests as adult is
      // marked too.
      row.is_adult = is_adult_name(*this, row.name) || is_adult_name(*this, category);
      return insert_channel(*this, provider_id, generation, row);
    });
  });
}

void ContentStore::ingest_xtream_vod(int64_t provider_id, const char* json, size_t length) {
  IngestTiming timing("content_ingest_xtream_vod provider_id=" + std::to_string(provider_id));
  static const ItemIngest kIngest{"ingest_xtream_vod", kVodItems, "items", prepare_vod_insert, false, false};
  run_item_ingest(*this, kIngest, provider_id, timing, {}, [&](int64_t generation) {
    return for_each_named_item(json, length, kVodTable, 0, [&](const Members<8>& m) {
      TextFields text;
      VodRow row;
      row.name = text(m[0]);
      row.logo = text(m[1]);
      // The second icon member counts only when the first is missing or empty: "stream_icon": ""
      // with "logo": "a.png" stores a.png.
      if (row.logo.empty()) row.logo = text(m[2]);
      row.container_extension = text(m[3]);
      row.stream_id = parsers::json_item_int64(m[4]);
      row.rating = parsers::json_item_double(m[5]);
      row.added_time = parsers::json_item_int64(m[6]);
      const std::string category(text(m[7]));
      row.category_id = get_or_create_category(provider_id, "vod", category, category);
      row.is_adult = is_adult_name(*this, row.name) || is_adult_name(*this, category);
      return insert_vod(*this, provider_id, generation, row);
    });
  });
}

// Unlike the live and VOD rows, a series keeps its id as text, so a numeric id is stored as its
// decimal digits.
void ContentStore::ingest_xtream_series(int64_t provider_id, const char* json, size_t length) {
  IngestTiming timing("content_ingest_xtream_series provider_id=" + std::to_string(provider_id));
  static const ItemIngest kIngest{"ingest_xtream_series", kSeriesItems, "items", prepare_series_insert, false, false};
  run_item_ingest(*this, kIngest, provider_id, timing, {}, [&](int64_t generation) {
    return for_each_named_item(json, length, kSeriesTable, 0, [&](const Members<13>& m) {
      TextFields text;
      SeriesRow row;
      row.name = text(m[0]);
      row.cover = text(m[1]);
      row.plot = text(m[2]);
      row.cast = text(m[3]);
      row.director = text(m[4]);
      row.genre = text(m[5]);
      row.release_date = text(m[6]);
      row.rating = parsers::json_item_double(m[7]);
      row.last_modified = parsers::json_item_int64(m[8]);
      const std::string category(text(m[9]));
      row.series_id = text(m[10]);
      // Falls from "series_id" to "stream_id" to "id": an item with only "id": 42 gets the series
      // id "42". Each attempt uses up another text buffer.
      if (row.series_id.empty()) row.series_id = text(m[11]);
      if (row.series_id.empty()) row.series_id = text(m[12]);
      row.category_id = get_or_create_category(provider_id, "series", category, category);
      row.is_adult = is_adult_name(*this, row.name) || is_adult_name(*this, category);
      return insert_series(*this, provider_id, generation, row);
    });
  });
}

// Categories are updated in place, without a generation. Returns the number upserted, 0 when the
// store is not open and -1 when the text is not a JSON list; ingest_categories_whole relies on -1
// to report broken data.
int32_t ContentStore::ingest_xtream_categories(int64_t provider_id, const std::string& kind, const char* json,
                                               size_t length) {
  // The mutex is recursive because the file ingest calls this while already holding it.
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("ingest_xtream_categories")) return 0;
  Statement upsert(db, kCategoryUpsertSql);
  if (!upsert.ok()) throw std::runtime_error("Failed to prepare ingest statement: " + sqlite_message(db));
  simdjson::dom::parser parser;
  simdjson::dom::array items;
  // Checked before the transaction begins, so a broken answer changes no category.
  if (!answer_array(parser, json, length, items)) {
    log::error("ingest_xtream_categories: Failed to parse JSON for provider " + std::to_string(provider_id),
               kComponent);
    return -1;
  }
  int32_t count = 0;
  run_in_transaction(*this, [&] {
    static constexpr std::array<std::string_view, 2> kNames{"category_id", "category_name"};
    // Built at the first call and kept, as the two names never change.
    static const parsers::MemberTable<2> kTable(kNames);
    std::array<simdjson::dom::element, 2> storage;
    Members<2> members;
    for (simdjson::dom::element item : items) {
      kTable.collect(item, storage, members);
      TextFields text;
      const std::string_view source_id = text(members[0]);
      // The id is what items refer to, so an entry without one is skipped even if it has a name.
      if (source_id.empty()) continue;
      std::string_view name = text(members[1]);
      // A category without a name shows its id instead: "category_id": "7" alone is stored with
      // the name "7".
      if (name.empty()) name = source_id;
      const bool adult = is_adult_name(*this, name) || is_adult_name(*this, source_id);
      if (upsert_category(*this, upsert.get(), provider_id, kind, source_id, name, adult)) ++count;
    }
  });
  log::info("ingest_xtream_categories: Upserted " + std::to_string(count) + " categories for provider " +
                std::to_string(provider_id) + " type " + kind,
            kComponent);
  return count;
}

}  // namespace catalog::content

/*
 * Turns a streamed Xtream answer into store rows without building a document. stream_xtream_file
 * sets up the state and the yajl parser, feed_chunk pushes each piece of the file into it, and
 * yajl calls the callbacks back with the shared XtreamIngestState. A key event picks a slot code,
 * the value event that follows fills the slot and clears the code, and the closing brace of a row
 * hands the slots to complete_row. Failures surface as exceptions from parse_failed, either during
 * a chunk or when the parse is completed after the last one.
 */
#include "ingest/xtream_stream.h"

#include <yajl/yajl_parse.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "ingest/file_stream.h"
#include "ingest/ingest_errors.h"
#include "ingest/generation_protocol.h"
#include "ingest/ingest_timing.h"
#include "ingest/item_rows.h"
#include "ingest/xtream_values.h"

namespace catalog::content {

namespace {

// Key codes; texts are stored by code in XtreamIngestState::text.
namespace code {
// Also the answer of key_code for keys to ignore. Slot 0 of the text array is therefore never
// filled.
constexpr int kNone = 0;
// The category id has this code in all four kinds, which lets complete_row read it before looking
// at the kind.
constexpr int kCategory = 1;
}  // namespace code

// A code means something only together with the kind: 5 is the stream id for live and vod, but the
// plot text for series. The references are borrowed and must outlive the parse.
struct XtreamIngestState {
  ContentStore& store;
  XtreamKind kind;
  int64_t provider_id;
  int64_t generation;
  const std::string& category_kind;
  // Passed on only for category rows; the item inserts in complete_row do not take it.
  sqlite3_stmt* statement;
  int32_t count = 0;
  // Sized for the highest code, 11 for series. Codes whose value goes to a number field leave
  // their text slot empty.
  std::array<std::string, 12> text{};
  int64_t number = 0;         // live/vod stream id
  int64_t second_number = 0;  // vod added, series last modified
  int32_t archive = 0, archive_duration = 0;
  double rating = 0.0;
  int current_key = code::kNone;
  // Holds 'a' or 'm' for the outer levels only. The row checks look at entries 0 and 1, so deeper
  // levels need nothing but the depth count.
  char stack[8] = {};
  int depth = 0;
  // Tells a stop at the nesting cap apart from a syntax error, since both reach feed_chunk as a
  // status other than ok.
  bool too_deep = false;

  // Also true inside an array within the top-level array, as in [[1]]. Key and end-of-map events
  // cannot occur directly in such an array, so their callbacks can use this check, while strings
  // and integers need in_row.
  bool at_row_level() const { return depth == 2 && stack[0] == 'a'; }
  bool in_row() const { return at_row_level() && stack[1] == 'm'; }
  // Without this, a field absent from one object would carry over from the object before it. The
  // current key needs no reset, because a key event sets it before the first value of the new row.
  void clear_row() {
    for (std::string& field : text) field.clear();
    number = second_number = 0;
    archive = archive_duration = 0;
    rating = 0.0;
  }
};

XtreamIngestState& state_of(void* context) { return *static_cast<XtreamIngestState*>(context); }

bool key_is(std::string_view key, std::string_view name) { return key == name; }

// Takes the state because fallback keys depend on what the row already holds. A repeated key gets
// the same code again, so its later value replaces the earlier one when that value is stored.
int key_code(XtreamIngestState& s, std::string_view key) {
  switch (s.kind) {
    case XtreamKind::kLive:
      if (key_is(key, "category_id")) return 1;
      if (key_is(key, "name")) return 2;
      if (key_is(key, "stream_icon")) return 3;
      if (key_is(key, "epg_channel_id")) return 4;
      if (key_is(key, "stream_id")) return 5;
      if (key_is(key, "num")) return 6;
      if (key_is(key, "tv_archive")) return 7;
      if (key_is(key, "tv_archive_duration")) return 8;
      return 0;
    case XtreamKind::kVod:
      if (key_is(key, "category_id")) return 1;
      if (key_is(key, "name")) return 2;
      if (key_is(key, "stream_icon")) return 3;
      // The logo counts only while the icon slot is empty, so the order of keys matters. An empty
      // stream_icon followed by logo "y" gives "y", but logo "x" followed by an empty stream_icon
      // ends up empty, because stream_icon always overwrites.
      if (key_is(key, "logo")) return s.text[3].empty() ? 3 : 0;
      if (key_is(key, "container_extension")) return 4;
      if (key_is(key, "stream_id")) return 5;
      if (key_is(key, "added")) return 6;
      if (key_is(key, "rating")) return 7;
      return 0;
    case XtreamKind::kSeries:
      if (key_is(key, "category_id")) return 1;
      if (key_is(key, "series_id")) return 2;
      // The first non-empty fallback wins: id 9 followed by stream_id 55 stays "9". A series_id
      // replaces either of them, wherever it stands in the object.
      if (key_is(key, "stream_id") || key_is(key, "id")) return s.text[2].empty() ? 2 : 0;
      if (key_is(key, "name")) return 3;
      if (key_is(key, "cover")) return 4;
      if (key_is(key, "plot")) return 5;
      if (key_is(key, "cast")) return 6;
      if (key_is(key, "director")) return 7;
      if (key_is(key, "genre")) return 8;
      if (key_is(key, "releaseDate")) return 9;
      if (key_is(key, "rating")) return 10;
      if (key_is(key, "last_modified")) return 11;
      return 0;
    case XtreamKind::kCategories:
      if (key_is(key, "category_id")) return 1;
      if (key_is(key, "category_name")) return 2;
      return 0;
  }
  return 0;
}

// Keeps the lower half instead of clamping: 4294967297 becomes 1. The DOM reading treats integers
// the same way in json_item_int32.
int32_t low_32_bits(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Slots that hold numbers take the leading integer of the text, so "7 days" gives 7 and "12abc"
// gives 12. The other slots copy the text, since yajl's buffer is valid only during the callback.
void fill_string(XtreamIngestState& s, std::string_view value) {
  const int key = s.current_key;
  if (key == code::kNone) return;
  switch (s.kind) {
    case XtreamKind::kLive:
      if (key == 5)
        s.number = parsers::parse_int64_prefix(value);
      else if (key == 7)
        s.archive = low_32_bits(parsers::parse_int64_prefix(value));
      else if (key == 8)
        s.archive_duration = low_32_bits(parsers::parse_int64_prefix(value));
      else
        s.text[key].assign(value);
      return;
    // A rating text without a number leaves the rating as it was, which is 0.0 after clear_row
    // unless the key is repeated. "8/10" gives 8.0.
    case XtreamKind::kVod:
      if (key == 5)
        s.number = parsers::parse_int64_prefix(value);
      else if (key == 6)
        s.second_number = parsers::parse_int64_prefix(value);
      else if (key == 7)
        parsers::parse_double_prefix(value, s.rating);
      else
        s.text[key].assign(value);
      return;
    case XtreamKind::kSeries:
      if (key == 10)
        parsers::parse_double_prefix(value, s.rating);
      else if (key == 11)
        s.second_number = parsers::parse_int64_prefix(value);
      else
        s.text[key].assign(value);
      return;
    case XtreamKind::kCategories:
      s.text[key].assign(value);
      return;
  }
}

// Integers reach number fields directly and become text only for the id-like slots chosen below.
// Other text slots ignore them, so an object with the name 5 has no name and is not written.
void fill_integer(XtreamIngestState& s, long long value) {
  const int key = s.current_key;
  // Makes 5 and "5" the same category or series id, whichever way the answer writes it.
  const auto decimal = [&] { s.text[key] = std::to_string(value); };
  switch (s.kind) {
    case XtreamKind::kLive:
      if (key == 5)
        s.number = value;
      else if (key == 7)
        s.archive = low_32_bits(value);
      else if (key == 8)
        s.archive_duration = low_32_bits(value);
      else if (key == 1 || key == 4 || key == 6)
        decimal();
      return;
    case XtreamKind::kVod:
      if (key == 5)
        s.number = value;
      else if (key == 6)
        s.second_number = value;
      else if (key == 7)
        s.rating = static_cast<double>(value);
      else if (key == 1)
        decimal();
      return;
    case XtreamKind::kSeries:
      if (key == 11)
        s.second_number = value;
      else if (key == 10)
        s.rating = static_cast<double>(value);
      else if (key == 1 || key == 2)
        decimal();
      return;
    case XtreamKind::kCategories:
      if (key == 1) decimal();
      return;
  }
}

// Runs while the row's slots are still filled, at its closing brace. An object lacking what its
// kind needs is skipped without an error, and the parse goes on.
void complete_row(XtreamIngestState& s) {
  ContentStore& store = s.store;
  const std::string& category = s.text[code::kCategory];
  if (s.kind == XtreamKind::kCategories) {
    if (category.empty()) return;
    // Falls back to the id, so an entry {"category_id":"6"} is stored under the name "6".
    const std::string& name = s.text[2].empty() ? category : s.text[2];
    const bool adult = is_adult_name(store, name) || is_adult_name(store, category);
    if (upsert_category(store, s.statement, s.provider_id, s.category_kind, category, name, adult)) ++s.count;
    return;
  }
  const std::string& name = s.text[s.kind == XtreamKind::kSeries ? 3 : 2];
  if (name.empty()) return;
  const char* type = s.kind == XtreamKind::kLive ? "live" : s.kind == XtreamKind::kVod ? "vod" : "series";
  // The id text serves as the name too, because an item does not carry the category's real name; a
  // later category answer can supply it. An item without a category passes empty text and can
  // still be written.
  const int64_t category_id = store.get_or_create_category(s.provider_id, type, category, category);
  if (category_id <= 0) return;
  const bool adult = is_adult_name(store, name) || is_adult_name(store, category);
  bool written = false;
  if (s.kind == XtreamKind::kLive) {
    ChannelRow row;
    row.category_id = category_id;
    row.name = name;
    row.logo = s.text[3];
    row.epg_id = s.text[4];
    row.channel_number = s.text[6];
    row.stream_id = s.number;
    row.is_adult = adult;
    row.tv_archive = s.archive;
    row.tv_archive_duration = s.archive_duration;
    written = insert_channel(store, s.provider_id, s.generation, row);
  } else if (s.kind == XtreamKind::kVod) {
    VodRow row;
    row.category_id = category_id;
    row.stream_id = s.number;
    row.name = name;
    row.logo = s.text[3];
    row.container_extension = s.text[4];
    row.rating = s.rating;
    row.added_time = s.second_number;
    row.is_adult = adult;
    written = insert_vod(store, s.provider_id, s.generation, row);
  } else {
    SeriesRow row;
    row.category_id = category_id;
    row.series_id = s.text[2];
    row.name = name;
    row.cover = s.text[4];
    row.plot = s.text[5];
    row.cast = s.text[6];
    row.director = s.text[7];
    row.genre = s.text[8];
    row.release_date = s.text[9];
    row.rating = s.rating;
    row.last_modified = s.second_number;
    row.is_adult = adult;
    written = insert_series(store, s.provider_id, s.generation, row);
  }
  if (written) ++s.count;
}

// yajl callbacks: a zero answer stops the parse (only for the nesting cap).
int open_level(void* context, char type) {
  XtreamIngestState& s = state_of(context);
  // Must be worked out before the depth grows: depth 1 with an outer array means that this object
  // is a direct element of it.
  const bool row_starts = type == 'm' && s.depth == 1 && s.stack[0] == 'a';
  if (s.depth < 8) s.stack[s.depth] = type;
  // Level 512 is still accepted and level 513 stops the parse. The zero answer makes yajl_parse
  // return a status other than ok, which leads to parse_failed.
  if (++s.depth > kMaxXtreamNesting) {
    s.too_deep = true;
    return 0;
  }
  if (row_starts) s.clear_row();
  return 1;
}
int on_start_map(void* context) { return open_level(context, 'm'); }
int on_start_array(void* context) { return open_level(context, 'a'); }
int on_end_array(void* context) {
  --state_of(context).depth;
  return 1;
}
int on_end_map(void* context) {
  XtreamIngestState& s = state_of(context);
  // Has to come before the depth is lowered, since at_row_level would be false afterwards and no
  // row would be written.
  if (s.at_row_level()) complete_row(s);
  --s.depth;
  return 1;
}
int on_map_key(void* context, const unsigned char* key, size_t length) {
  XtreamIngestState& s = state_of(context);
  // Keys of nested objects leave the current key alone. For "extra":{"name":"nested"} the code is
  // already 0 from "extra", and the inner name is at depth 3, so neither it nor its value touches
  // the row.
  if (s.at_row_level()) s.current_key = key_code(s, std::string_view(reinterpret_cast<const char*>(key), length));
  return 1;
}
int on_string(void* context, const unsigned char* value, size_t length) {
  XtreamIngestState& s = state_of(context);
  if (!s.in_row()) return 1;
  fill_string(s, std::string_view(reinterpret_cast<const char*>(value), length));
  s.current_key = code::kNone;
  return 1;
}
int on_integer(void* context, long long value) {
  XtreamIngestState& s = state_of(context);
  if (!s.in_row()) return 1;
  if (s.current_key != code::kNone) fill_integer(s, value);
  s.current_key = code::kNone;
  return 1;
}
// Only a rating accepts a fraction. A value such as 1.5 for an integer field is dropped and the
// field keeps its default.
int on_double(void* context, double value) {
  XtreamIngestState& s = state_of(context);
  if (!s.at_row_level()) return 1;
  const int rating_code = s.kind == XtreamKind::kVod ? 7 : 10;
  if (s.current_key == rating_code) s.rating = value;
  s.current_key = code::kNone;
  return 1;
}

// The order is fixed by yajl: null, boolean, integer, double, number, string, then the map and
// array events. An empty entry skips that event without stopping, so a null value changes nothing
// and the next key replaces the current one.
const yajl_callbacks kItemCallbacks = {nullptr,      nullptr,    on_integer, on_double,      nullptr,     on_string,
                                       on_start_map, on_map_key, on_end_map, on_start_array, on_end_array};
// Live and category rows have no field for fractions, so "num":1.5 leaves the channel number
// empty.
const yajl_callbacks kTextOnlyCallbacks = {nullptr,      nullptr,    on_integer, nullptr,        nullptr,     on_string,
                                           on_start_map, on_map_key, on_end_map, on_start_array, on_end_array};

struct ParserDeleter {
  void operator()(yajl_handle_t* handle) const { yajl_free(handle); }
};

// What stream_file hands through to feed_chunk as an untyped pointer. It owns neither the parser
// nor the state.
struct ChunkContext {
  yajl_handle handle;
  XtreamIngestState& state;
  IngestTiming& timing;
  bool counts_bytes;
  uint64_t bytes = 0;
};

// The nesting cap is tested first, because yajl's own text would not name it.
[[noreturn]] void parse_failed(ChunkContext& chunk, const unsigned char* data, size_t length) {
  if (chunk.state.too_deep) {
    throw ingest::DataError("YAJL: nesting deeper than " + std::to_string(kMaxXtreamNesting) + " levels");
  }
  // yajl allocates this text, so it is copied and then released before the throw. The 0 asks for
  // the short message without an excerpt of the input, which also suits the final call that has no
  // data.
  unsigned char* text = yajl_get_error(chunk.handle, 0, data, length);
  std::string message = "YAJL";
  if (text) {
    std::string detail(reinterpret_cast<const char*>(text));
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    if (!detail.empty()) message += ": " + detail;
    yajl_free_error(chunk.handle, text);
  }
  throw ingest::DataError(message);
}

void feed_chunk(const char* data, uint64_t length, void* context) {
  ChunkContext& chunk = *static_cast<ChunkContext*>(context);
  // Counted before parsing, so the chunk that fails is included in the total.
  if (chunk.counts_bytes) {
    chunk.bytes += length;
    chunk.timing.bytes = chunk.bytes;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  if (yajl_parse(chunk.handle, bytes, length) != yajl_status_ok) parse_failed(chunk, bytes, length);
}

}  // namespace

// Rows are written while the file is still being read, so an exception can come after some are
// already in the store. In an answer cut off in its third object, the first two have been written
// by then; undoing them is left to the caller.
int32_t stream_xtream_file(ContentStore& store, XtreamKind kind, int64_t provider_id, int64_t generation,
                           const std::string& category_kind, sqlite3_stmt* statement, const std::string& path,
                           IngestTiming& timing) {
  // Filled by position, so the first six members must keep their order.
  XtreamIngestState state{store, kind, provider_id, generation, category_kind, statement};
  const bool reals = kind == XtreamKind::kVod || kind == XtreamKind::kSeries;
  // Declared after the state it points to, so the parser is freed first, also when an exception
  // passes through.
  std::unique_ptr<yajl_handle_t, ParserDeleter> parser(
      yajl_alloc(reals ? &kItemCallbacks : &kTextOnlyCallbacks, nullptr, &state));
  if (!parser) throw std::bad_alloc();
  ChunkContext chunk{parser.get(), state, timing, kind == XtreamKind::kLive || kind == XtreamKind::kCategories};
  ingest::stream_file(path, feed_chunk, &chunk);
  // An answer cut off before its end is an error, not a shorter catalogue.
  if (yajl_complete_parse(parser.get()) != yajl_status_ok) parse_failed(chunk, nullptr, 0);
  return state.count;
}

}  // namespace catalog::content

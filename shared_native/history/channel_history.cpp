/*
 * Records watched channels and lists them back as JSON. add_channel parses a channel's JSON, picks
 * out the known members and binds them to a prepared insert statement; the two getters share
 * list_channels and differ only in the statement they run. The statements belong to the
 * HistoryStore and are reused between calls, so its mutex is held from the first binding to the
 * last step.
 */
#include "history/channel_history.h"

#include <simdjson.h>

#include <limits>

#include "history/row_json.h"
#include "history/sql_statement.h"
#include "settings/settings_store.h"

namespace catalog::history {

namespace {

// The row limit used when a caller passes a negative one.
constexpr int32_t kAllRows = 1000000;

using simdjson::dom::element;
using simdjson::dom::element_type;

// An integer member, or a text that begins with a decimal number; anything
// else (floats, booleans, null, missing) gives `fallback`.
int64_t member_int(element channel, const char* name, int64_t fallback) {
  element value;
  if (channel[name].get(value) != simdjson::SUCCESS) return fallback;
  switch (value.type()) {
    case element_type::INT64:
      return int64_t(value);
    case element_type::UINT64: {
      const uint64_t u = uint64_t(value);
      // A value above the signed 64-bit maximum cannot be returned, so it counts as unusable and
      // gives the fallback.
      return u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(u) : fallback;
    }
    case element_type::STRING: {
      int64_t parsed = 0;
      return settings::parse_int64_prefix(std::string(std::string_view(value)), parsed) ? parsed : fallback;
    }
    default:
      return fallback;
  }
}

// A missing member and one that is not a string, such as a number, both give empty text. The copy
// is owned, so it does not depend on the parser's buffer.
std::string member_text(element channel, const char* name) {
  std::string_view text;
  if (channel[name].get(text) != simdjson::SUCCESS) return {};
  return std::string(text);
}

// Columns of the channel list statements: 0 id, 1 provider_name,
// 2 category_id, 3 channel_name, 4 stream_id, 5 stream_icon,
// 6 epg_channel_id, 7 tv_archive, 8 tv_archive_duration, 9 stream_link,
// 10 tuned_time_sec.
void write_channel_row(json::JsonWriter& out, sqlite3_stmt* stmt) {
  out.begin_object();
  out.field_string("p", sql::column_text(stmt, 1));
  text_unless_null(out, "c", stmt, 2);
  // Stored in seconds, written in milliseconds: 1700000000 becomes 1700000000000.
  out.field_int("t", sql::column_int64(stmt, 10) * 1000);
  out.key("x");
  out.begin_object();
  out.field_string("name", sql::column_text(stmt, 3));
  int_unless_null(out, "stream_id", stmt, 4);
  text_unless_null(out, "stream_icon", stmt, 5);
  text_unless_null(out, "epg_channel_id", stmt, 6);
  out.field_int("tv_archive", sql::column_int64(stmt, 7));
  out.field_int("tv_archive_duration", sql::column_int64(stmt, 8));
  text_unless_null(out, "link", stmt, 9);
  out.end_object();
  out.end_object();
}

// The pointer to member picks which of the store's statements to run. Both must therefore take the
// same parameters and return the columns in the order write_channel_row expects. A statement that
// was not prepared gives an empty list, not an error.
std::string list_channels(HistoryStore& store, sqlite3_stmt* HistoryStore::*which, const std::string& provider_name,
                          int32_t limit, int32_t offset) {
  std::lock_guard<std::mutex> guard(store.mutex);
  sqlite3_stmt* stmt = store.*which;
  if (!stmt) return "[]";
  // Must come before the bindings: SQLite refuses to bind to a statement that is still in the
  // middle of a run.
  sql::rearm(stmt);
  // The provider name fills two parameters, so limit and offset are numbers 3 and 4.
  sql::bind_text(stmt, 1, provider_name);
  sql::bind_text(stmt, 2, provider_name);
  sqlite3_bind_int(stmt, 3, limit < 0 ? kAllRows : limit);
  sqlite3_bind_int(stmt, 4, offset);
  return json_array_of_rows(stmt, write_channel_row);
}

}  // namespace

int32_t add_channel(HistoryStore& store, const std::string& provider_name, const std::string& category_id,
                    const std::string& channel_json) {
  std::lock_guard<std::mutex> guard(store.mutex);
  sqlite3_stmt* stmt = store.add_channel_stmt;
  if (!stmt) return -1;
  // Owns the parsed document that channel points into, so it must outlive every member read below.
  simdjson::dom::parser parser;
  element channel;
  // Text that is not valid JSON returns here, before the statement is touched.
  if (parser.parse(channel_json).get(channel) != simdjson::SUCCESS) return -1;

  // Members of a document that is not an object all read as missing.
  const int64_t stream_id = member_int(channel, "stream_id", -1);
  sql::rearm(stmt);
  sql::bind_text(stmt, 1, provider_name);
  sql::bind_text_or_null(stmt, 2, category_id);
  sql::bind_text(stmt, 3, member_text(channel, "name"));
  // -1 stands for a missing id and is stored as NULL; an id of 0 is stored as 0.
  sql::bind_int64_or_null(stmt, 4, stream_id, stream_id == -1);
  sql::bind_text_or_null(stmt, 5, member_text(channel, "stream_icon"));
  sql::bind_text_or_null(stmt, 6, member_text(channel, "epg_channel_id"));
  // A missing archive member is stored as 0, not NULL, so write_channel_row writes both archive
  // fields without a null check.
  sqlite3_bind_int(stmt, 7, static_cast<int32_t>(member_int(channel, "tv_archive", 0)));
  sqlite3_bind_int(stmt, 8, static_cast<int32_t>(member_int(channel, "tv_archive_duration", 0)));
  sql::bind_text_or_null(stmt, 9, member_text(channel, "link"));
  sqlite3_bind_int64(stmt, 10, now_seconds());
  return sql::step_to_done(stmt);
}

std::string get_channels(HistoryStore& store, const std::string& provider_name, int32_t limit, int32_t offset) {
  return list_channels(store, &HistoryStore::get_channels_stmt, provider_name, limit, offset);
}

std::string get_unique_channels(HistoryStore& store, const std::string& provider_name, int32_t limit,
                                int32_t offset) {
  return list_channels(store, &HistoryStore::get_unique_channels_stmt, provider_name, limit, offset);
}

}  // namespace catalog::history

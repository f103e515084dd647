/*
 * Writes catalogue rows one at a time through prepared statements. An insert_* function makes sure
 * its statement exists, passes the name through plain_name and hands the values to the insert
 * template, which binds them by position and steps once. The order of the arguments must therefore
 * match the column order in the SQL text. The bind overloads choose the SQLite type from the C++
 * type of each value.
 */
#include "ingest/item_rows.h"

#include "ingest/generation_protocol.h"
#include "ingest/plain_name.h"

namespace catalog::content {

namespace {
void bind(sqlite3_stmt* stmt, int index, std::string_view text) {
  // Texts end at their first NUL, as SQLite reads C text.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // An empty view may have no storage; it is still the empty text, not NULL.
  sqlite3_bind_text(stmt, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}
void bind(sqlite3_stmt* stmt, int index, int64_t value) { sqlite3_bind_int64(stmt, index, value); }
void bind(sqlite3_stmt* stmt, int index, int32_t value) { sqlite3_bind_int(stmt, index, value); }
void bind(sqlite3_stmt* stmt, int index, bool value) { sqlite3_bind_int(stmt, index, value ? 1 : 0); }
void bind(sqlite3_stmt* stmt, int index, double value) { sqlite3_bind_double(stmt, index, value); }

template <typename... Values>
bool insert(ContentStore& store, sqlite3_stmt* stmt, const Values&... values) {
  // SQLite refuses to bind to a statement that is still in a step, and a step_insert that threw
  // for an earlier row has skipped the reset below.
  sqlite3_reset(stmt);
  // The fold over the comma operator runs from left to right, so the first value goes to parameter
  // 1, the second to parameter 2 and so on.
  int index = 0;
  (bind(stmt, ++index, values), ...);
  const bool written = step_insert(store.db, stmt);
  // Ends the statement while the borrowed texts are still alive. The old bindings stay in place,
  // but the next row overwrites them before it steps.
  sqlite3_reset(stmt);
  return written;
}
}  // namespace

bool upsert_category(ContentStore& store, sqlite3_stmt* upsert, int64_t provider_id, std::string_view kind,
                     std::string_view source_id, std::string_view name, bool is_adult) {
  // Declared outside the call so that it lives until the insert is done, in case the name that
  // plain_name returns points into it.
  std::string scratch;
  return insert(store, upsert, provider_id, kind, source_id, plain_name(name, scratch), is_adult);
}

void prepare_channel_insert(ContentStore& store) {
  // OR REPLACE lets a later row take the place of one with the same unique key, so a duplicate
  // within an ingest is no error and the last one wins.
  prepare_cached(store.db, store.insert_channel_stmt,
                 "INSERT OR REPLACE INTO channels (provider_id, category_id, name, logo, epg_id, stream_url, "
                 "channel_number, stream_id, generation, hidden, is_adult, tv_archive, tv_archive_duration) VALUES "
                 "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
}

void prepare_vod_insert(ContentStore& store) {
  prepare_cached(store.db, store.insert_vod_stmt,
                 "INSERT OR REPLACE INTO vod (provider_id, category_id, stream_id, name, logo, container_extension, "
                 "rating, added_time, generation, is_adult) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
}

void prepare_series_insert(ContentStore& store) {
  prepare_cached(store.db, store.insert_series_stmt,
                 "INSERT OR REPLACE INTO series (provider_id, category_id, series_id, name, cover, plot, cast, "
                 "director, genre, release_date, rating, last_modified, generation, is_adult) VALUES (?, ?, ?, ?, ?, "
                 "?, ?, ?, ?, ?, ?, ?, ?, ?);");
}

bool insert_channel(ContentStore& store, int64_t provider_id, int64_t generation, const ChannelRow& row) {
  prepare_channel_insert(store);
  std::string scratch;
  // The constant 0 after the generation fills the hidden column, so a channel is always written as
  // not hidden.
  return insert(store, store.insert_channel_stmt, provider_id, row.category_id, plain_name(row.name, scratch),
                row.logo, row.epg_id,
                row.stream_url, row.channel_number, row.stream_id, generation, int32_t{0}, row.is_adult, row.tv_archive,
                row.tv_archive_duration);
}

bool insert_vod(ContentStore& store, int64_t provider_id, int64_t generation, const VodRow& row) {
  prepare_vod_insert(store);
  std::string scratch;
  return insert(store, store.insert_vod_stmt, provider_id, row.category_id, row.stream_id,
                plain_name(row.name, scratch), row.logo,
                row.container_extension, row.rating, row.added_time, generation, row.is_adult);
}

bool insert_series(ContentStore& store, int64_t provider_id, int64_t generation, const SeriesRow& row) {
  prepare_series_insert(store);
  std::string scratch;
  // series_id is bound as text here, while channels and vod bind an integer stream_id.
  return insert(store, store.insert_series_stmt, provider_id, row.category_id, row.series_id,
                plain_name(row.name, scratch), row.cover,
                row.plot, row.cast, row.director, row.genre, row.release_date, row.rating, row.last_modified,
                generation, row.is_adult);
}

}  // namespace catalog::content

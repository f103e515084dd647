// Full-text search over channels, movies and series, with the lazy rebuild
// of the external-content indexes that ingests mark dirty.
#include <functional>
#include <string>
#include <vector>

#include "content/catalog_reads.h"
#include "content/content_store.h"
#include "content/fts_query.h"
#include "content/json_rows.h"
#include "content/sqlite_statement.h"
#include "content/visibility_sql.h"
#include "frame/json_writer.h"
#include "frame/logger.h"

namespace catalog::content {

namespace {
constexpr const char* kComponent = "ContentStore";

// The flag comes in by reference, so clearing it here clears the store's own. A table without rows
// skips the rebuild and its log line, yet still counts as up to date, so the check is not repeated
// until something sets the flag again.
void ensure_index(sqlite3* db, bool& dirty, const char* table, const char* message, const char* rebuild_sql) {
  if (!dirty) return;
  if (table_has_rows(db, table)) {
    log::info(message, kComponent);
    exec_batch(db, rebuild_sql);
  }
  dirty = false;
}

using RowWriter = std::function<void(json::JsonWriter&, const Statement&)>;

// Where one kind's rows come from: the columns, the table under its alias and
// the joins after it.
struct SearchSource {
  // The whole SELECT list, keyword included but without FROM. Its order is a contract with the row
  // writer, which reads the columns by position.
  const char* columns;
  // Also gives the index its name by appending "_fts", so "vod" is searched through vod_fts.
  const char* table;
  // Put before ".id" and ".name" when the statements are built, so the columns and joins of the
  // same source must be written with this alias.
  const char* alias;
  // Inner joins placed before WHERE in both statements: a row whose category or provider is gone
  // drops out of the answer.
  const char* joins;
};

// The words of a prefix query ("w1"* "w2"*), in order.
std::vector<std::string> query_words(const std::string& fts_query) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = fts_query.find('"', at)) != std::string::npos) {
    const size_t end = fts_query.find('"', at + 1);
    // An opening quote without a closing one ends the loop, and the words found so far stand.
    if (end == std::string::npos) break;
    // For "bbc"* "t"* the first quotes are at 0 and 4, giving substr(1, 3) = bbc. The search goes
    // on from 5, past the star, and finds the quotes at 7 and 9, giving t.
    words.push_back(fts_query.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return words;
}

// Escapes the LIKE wildcards, and the escape character itself, so that they match literally, then
// allows any text on both sides: 50%_a becomes %50\%\_a%. It works only together with the ESCAPE
// '\' clause that run_search writes after each LIKE.
std::string like_pattern(const std::string& word) {
  std::string pattern = "%";
  for (char c : word) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

// One search: the user text as a prefix query, the kind's visibility filter,
// best rank first. Text without words answers "[]" and runs nothing. An
// index that answers nothing may be one an ingest left stale and nobody has
// rebuilt yet (a reader's connection sees only the committed index, a
// search beside the first load none at all): then the table itself answers,
// each word anywhere in the name, by name.
std::string run_search(sqlite3* db, const SearchSource& source, const ItemKind& kind, const std::string& query,
                       int limit, int offset, bool include_hidden, bool include_adult,
                       const RowWriter& write_members) {
  // The user's text does not reach MATCH as typed, because FTS has a query syntax of its own in
  // which a stray quote or bracket is an error.
  const std::string fts_query = util::build_fts_prefix_query(query);
  if (fts_query.empty()) return "[]";
  const std::string alias = source.alias;
  // Spliced in after a WHERE condition and right before ORDER BY in both statements, so it has to
  // read as further conditions with a space at its end. It may hold no placeholders, since the
  // bind positions below count only the words, the limit and the offset.
  const std::string visible = visibility_filter(alias, kind, include_hidden, include_adult);
  {
    // The index row's rowid is the id of the table row, which is what joins a match to its
    // columns. Only the source's own strings and the filter are concatenated; the search text,
    // limit and offset are bound.
    Statement stmt(db, std::string(source.columns) + " FROM " + source.table + "_fts f JOIN " + source.table + " " +
                           alias + " ON " + alias + ".id = f.rowid " + source.joins + " WHERE f.name MATCH ? " +
                           visible + "ORDER BY rank LIMIT ? OFFSET ?;");
    // A statement that can't be prepared, for instance because the index table does not exist on
    // this connection, is no error here: control drops to the table scan.
    if (stmt.ok()) {
      stmt.bind_text(1, fts_query);
      stmt.bind_int64(2, limit);
      stmt.bind_int64(3, offset);
      std::string rows = rows_as_json_array(stmt, write_members);
      // Only a page with rows ends the search here. Any empty page goes on to the scan, whether
      // the index is stale or nothing matches.
      if (rows != "[]" && !rows.empty()) return rows;
    }
  }
  // Taken from the prefix query and not from the raw text, so the scan looks for the same words as
  // the index did.
  const std::vector<std::string> words = query_words(fts_query);
  // Without a word there would be no WHERE for the visibility conditions to continue.
  if (words.empty()) return "[]";
  std::string where;
  // Every word must occur in the name. Two words on alias c give WHERE c.name LIKE ? AND c.name
  // LIKE ?, each with its ESCAPE clause.
  for (size_t i = 0; i < words.size(); ++i) {
    where += (i == 0 ? " WHERE " : " AND ");
    where += alias + ".name LIKE ? ESCAPE '\\'";
  }
  // Names no _fts table, so it can run on a connection that has none. There is no rank to sort by,
  // hence the order by name.
  Statement scan(db, std::string(source.columns) + " FROM " + source.table + " " + alias + " " + source.joins + where +
                         " " + visible + "ORDER BY " + alias + ".name LIMIT ? OFFSET ?;");
  if (!scan.ok()) return "[]";
  // Placeholders are numbered from 1 in the order they stand in the text: with two words, 1 and 2
  // are the patterns, 3 the limit and 4 the offset.
  int index = 1;
  for (const std::string& word : words) scan.bind_text(index++, like_pattern(word));
  scan.bind_int64(index++, limit);
  scan.bind_int64(index, offset);
  return rows_as_json_array(scan, write_members);
}
}  // namespace

// Takes no lock itself, although it tests and clears a flag of the store; the callers here hold
// the mutex around it. The SQL is the FTS5 command that builds the index afresh from its content
// table.
void ContentStore::ensure_channels_fts() {
  ensure_index(db, channels_fts_dirty, "channels", "Rebuilding channels FTS index (lazy)...",
               "INSERT INTO channels_fts(channels_fts) VALUES('rebuild');");
}

void ContentStore::ensure_vod_fts() {
  ensure_index(db, vod_fts_dirty, "vod", "Rebuilding VOD FTS index (lazy)...",
               "INSERT INTO vod_fts(vod_fts) VALUES('rebuild');");
}

void ContentStore::ensure_series_fts() {
  ensure_index(db, series_fts_dirty, "series", "Rebuilding series FTS index (lazy)...",
               "INSERT INTO series_fts(series_fts) VALUES('rebuild');");
}

// One lock spans the rebuild and the query, so no other holder of the mutex can change the tables
// between them. The content:: prefix is needed: without it the member would hide the free function
// of the same name.
std::string ContentStore::search_channels_json(const std::string& query, int limit, int offset, bool include_hidden,
                                               bool include_adult) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!db) return "[]";
  ensure_channels_fts();
  return content::search_channels_json(db, query, limit, offset, include_hidden, include_adult);
}

// Neither locks nor rebuilds, so it can run on a connection other than the store's. The scan in
// run_search makes up for an index that has fallen behind.
std::string search_channels_json(sqlite3* db, const std::string& query, int limit, int offset, bool include_hidden,
                              bool include_adult) {
  if (!db) return "[]";
  // The writer below reads these fourteen columns as 0 to 13. Inserting one in the middle shifts
  // all that follow it, so the list and the indexes must change together.
  static constexpr SearchSource kChannels{
      "SELECT   c.id,   p.name AS providerName,   cat.source_id AS providerCategoryId,   "
      "c.stream_id,   c.name,   c.logo,   c.stream_url,   c.channel_number,   c.epg_id,   "
      "cat.name AS categoryName,   c.hidden,   c.is_adult,   c.tv_archive,   c.tv_archive_duration",
      "channels", "c", "JOIN categories cat ON cat.id = c.category_id JOIN providers p ON p.id = c.provider_id"};
  return run_search(db, kChannels, kLiveKind, query, limit, offset, include_hidden, include_adult,
                    [](json::JsonWriter& w, const Statement& row) {
                      w.field_int("id", row.column_int64(0));
                      w.field_string("providerName", row.column_text(1));
                      w.field_string("providerCategoryId", row.column_text(2));
                      // The stream_id column goes out under another name here than in the movie
                      // search, which keeps stream_id as the member name.
                      w.field_int("sourceStreamId", row.column_int64(3));
                      w.field_string("name", row.column_text(4));
                      w.field_string("logoUrl", row.column_text(5));
                      w.field_string("streamUrl", row.column_text(6));
                      w.field_string("number", row.column_text(7));
                      w.field_string("epgChannelId", row.column_text(8));
                      w.field_string("categoryName", row.column_text(9));
                      w.field_bool("isHidden", row.column_flag(10));
                      w.field_bool("isAdult", row.column_flag(11));
                      // A channel found by its name plays with its catch-up.
                      w.field_int("tvArchive", row.column_int64(12));
                      w.field_int("tvArchiveDuration", row.column_int64(13));
                    });
}

// Only the movie index is brought up to date, so a search for one kind does not pay for rebuilding
// the others.
std::string ContentStore::search_vod_json(const std::string& query, int limit, int offset, bool include_hidden,
                                          bool include_adult) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!db) return "[]";
  ensure_vod_fts();
  return content::search_vod_json(db, query, limit, offset, include_hidden, include_adult);
}

std::string search_vod_json(sqlite3* db, const std::string& query, int limit, int offset, bool include_hidden,
                              bool include_adult) {
  if (!db) return "[]";
  // Ten columns, read below as 0 to 9. Unlike the other two kinds, movies carry no hidden or adult
  // member in the answer, though the filter still applies to them.
  static constexpr SearchSource kMovies{
      "SELECT   v.id,   p.name AS providerName,   cat.source_id AS providerCategoryId,   "
      "v.stream_id,   v.name,   v.logo,   v.container_extension,   v.rating,   "
      "v.added_time,   cat.name AS categoryName",
      "vod", "v", "JOIN categories cat ON cat.id = v.category_id JOIN providers p ON p.id = v.provider_id"};
  return run_search(db, kMovies, kVodKind, query, limit, offset, include_hidden, include_adult,
                    [](json::JsonWriter& w, const Statement& row) {
                      w.field_int("id", row.column_int64(0));
                      w.field_string("providerName", row.column_text(1));
                      w.field_string("providerCategoryId", row.column_text(2));
                      w.field_int("stream_id", row.column_int64(3));
                      w.field_string("name", row.column_text(4));
                      w.field_string("logo", row.column_text(5));
                      w.field_string("container_extension", row.column_text(6));
                      w.field_double("rating", row.column_double(7));
                      w.field_int("added", row.column_int64(8));
                      w.field_string("categoryName", row.column_text(9));
                    });
}

// Same steps as for the other kinds: lock, rebuild the series index if it is dirty, then query on
// the store's own connection under that lock.
std::string ContentStore::search_series_json(const std::string& query, int limit, int offset, bool include_hidden,
                                             bool include_adult) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!db) return "[]";
  ensure_series_fts();
  return content::search_series_json(db, query, limit, offset, include_hidden, include_adult);
}

std::string search_series_json(sqlite3* db, const std::string& query, int limit, int offset, bool include_hidden,
                              bool include_adult) {
  if (!db) return "[]";
  // Eleven columns, read below as 0 to 10.
  static constexpr SearchSource kSeries{
      "SELECT   s.id,   p.name AS providerName,   cat.source_id AS providerCategoryId,   "
      "s.series_id,   s.name,   s.cover,   s.last_modified,   s.rating,   cat.name AS "
      "categoryName,   s.hidden,   s.is_adult",
      "series", "s", "JOIN categories cat ON cat.id = s.category_id JOIN providers p ON p.id = s.provider_id"};
  return run_search(db, kSeries, kSeriesKind, query, limit, offset, include_hidden, include_adult,
                    [](json::JsonWriter& w, const Statement& row) {
                      w.field_int("id", row.column_int64(0));
                      w.field_string("providerName", row.column_text(1));
                      w.field_string("providerCategoryId", row.column_text(2));
                      w.field_string("seriesId", row.column_text(3));
                      // The series name goes out as "title", not "name", so code that handles all
                      // three kinds must look for both.
                      w.field_string("title", row.column_text(4));
                      w.field_string("posterUrl", row.column_text(5));
                      w.field_int("lastModified", row.column_int64(6));
                      w.field_double("rating", row.column_double(7));
                      w.field_string("categoryName", row.column_text(8));
                      w.field_bool("isHidden", row.column_flag(9));
                      w.field_bool("isAdult", row.column_flag(10));
                    });
}

// Tries an exact name first and full text second, both within one provider and its published
// generation. An empty string means no match. Neither query tests the hidden or adult flags, so a
// hidden series can be found too.
std::string ContentStore::find_series_id_by_name(int64_t provider_id, const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!db || name.empty()) return {};
  {
    // Reads the table directly, so it needs no index and a stale one can't mislead it. LOWER on
    // both sides lets "Breaking Bad" find "BREAKING BAD"; SQLite's built-in LOWER folds ASCII
    // letters only.
    Statement exact(db,
                    "SELECT s.series_id FROM series s JOIN providers p ON p.id = s.provider_id WHERE s.provider_id = ? "
                    "AND LOWER(s.name) = LOWER(?) AND s.generation = p.series_generation LIMIT 1;");
    exact.bind_int64(1, provider_id);
    exact.bind_text(2, name);
    if (exact.next_row()) {
      std::string id = exact.column_text(0);
      // A row with an empty series id is of no use to the caller and counts as no match, so the
      // full-text step still gets its turn.
      if (!id.empty()) return id;
    }
  }
  // Placed after the exact lookup, so that a name found there does not pay for a rebuild.
  ensure_series_fts();
  const std::string q = util::build_fts_prefix_query(name);
  // A name without words, such as bare punctuation, gives no query to match with.
  if (q.empty()) return {};
  // Takes the best ranked series whose name has all the words as prefixes, so "Breaking" is enough
  // for "BREAKING BAD". The generation test matters here because rows of an older generation may
  // still be indexed.
  Statement fuzzy(db,
                  "SELECT s.series_id FROM series_fts f JOIN series s ON s.id = f.rowid JOIN providers p ON p.id = "
                  "s.provider_id WHERE s.provider_id = ? AND f.name MATCH ? AND s.generation = p.series_generation "
                  "ORDER BY rank LIMIT 1;");
  fuzzy.bind_int64(1, provider_id);
  fuzzy.bind_text(2, q);
  return fuzzy.next_row() ? fuzzy.column_text(0) : std::string();
}

}  // namespace catalog::content

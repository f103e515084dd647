// Browse reads: categories of a provider, items of a category as records or
// JSON pages, and the presence probes of the sync engine.
#include "content/catalog_reads.h"
#include "content/content_store.h"
#include "content/json_rows.h"
#include "content/record_rows.h"
#include "content/sqlite_statement.h"
#include "content/visibility_sql.h"
#include "frame/json_writer.h"

namespace catalog::content {

namespace {
// The inner joins drop items whose provider or category row is missing, and bring p and cat within
// reach of the select lists. The trailing blank matters in all three fragments, as the visibility
// filter is appended directly.
constexpr const char* kChannelsFrom =
    " FROM channels c JOIN providers p ON p.id = c.provider_id JOIN categories cat ON cat.id = c.category_id "
    "WHERE c.category_id = ? ";
constexpr const char* kVodFrom =
    " FROM vod v JOIN providers p ON p.id = v.provider_id JOIN categories cat ON cat.id = v.category_id "
    "WHERE v.category_id = ? ";
constexpr const char* kSeriesFrom =
    " FROM series s JOIN providers p ON p.id = s.provider_id JOIN categories cat ON cat.id = s.category_id "
    "WHERE s.category_id = ? ";

// Whole-category record statement: every visibility filter, no limit.
std::string record_sql(const char* columns, const char* from, std::string_view alias, const ItemKind& kind) {
  // The placeholders come in the same order as in page_sql, so bind_category_page serves both.
  // There is no ORDER BY, so callers must not count on an order of the records.
  return std::string(columns) + from + visibility_filter(alias, kind, false, false) + "LIMIT ? OFFSET ?;";
}

// Joins the select list, source tables, visibility filter and order into one page statement. The
// sort text is only compared, never placed in the SQL, and anything but exactly "alpha" gives the
// row id order.
std::string page_sql(const char* columns, const char* from, std::string_view alias, const ItemKind& kind,
                     bool include_hidden, bool include_adult, const std::string& sort) {
  const std::string a(alias);
  // Ties of the name order by row id, so a page boundary never splits equal
  // names differently between two requests (and positions can be counted).
  const std::string order = sort == "alpha" ? a + ".name COLLATE NOCASE ASC, " + a + ".id ASC" : a + ".id ASC";
  return std::string(columns) + from + visibility_filter(alias, kind, include_hidden, include_adult) + "ORDER BY " +
         order + " LIMIT ? OFFSET ?;";
}

// SQLite takes a negative limit as no limit and a negative offset as 0, while a limit of 0 gives
// no rows.
void bind_category_page(Statement& stmt, int64_t category_id, int64_t limit, int64_t offset) {
  stmt.bind_int64(1, category_id);
  stmt.bind_int64(2, limit);
  stmt.bind_int64(3, offset);
}

// A table name with its two probes, which both take the provider id as their single parameter.
struct Probe {
  const char* table;
  const char* has_sql;
  const char* count_sql;
};

// The item probes compare the generation but apply no visibility filter, so hidden and adult rows
// are found and counted too. They do not join categories either, so an item without a category row
// still counts. The first statement of a pair can stop at one row; the second goes through them
// all.
constexpr Probe kProbes[] = {
    {"providers", "SELECT 1 FROM providers WHERE id = ? LIMIT 1;", "SELECT COUNT(*) FROM providers WHERE id = ?;"},
    {"channels",
     "SELECT 1 FROM channels c JOIN providers p ON p.id = c.provider_id WHERE c.provider_id = ? AND c.generation = "
     "p.live_generation LIMIT 1;",
     "SELECT COUNT(*) FROM channels c JOIN providers p ON p.id = c.provider_id WHERE c.provider_id = ? AND "
     "c.generation = p.live_generation;"},
    {"vod",
     "SELECT 1 FROM vod v JOIN providers p ON p.id = v.provider_id WHERE v.provider_id = ? AND v.generation = "
     "p.vod_generation LIMIT 1;",
     "SELECT COUNT(*) FROM vod v JOIN providers p ON p.id = v.provider_id WHERE v.provider_id = ? AND v.generation = "
     "p.vod_generation;"},
    {"series",
     "SELECT 1 FROM series s JOIN providers p ON p.id = s.provider_id WHERE s.provider_id = ? AND s.generation = "
     "p.series_generation LIMIT 1;",
     "SELECT COUNT(*) FROM series s JOIN providers p ON p.id = s.provider_id WHERE s.provider_id = ? AND "
     "s.generation = p.series_generation;"},
};

// The probe statement for a table, or null for a table it does not know.
// Categories are asked for with or without their type.
const char* probe_sql(const std::string& table, const std::optional<std::string>& type, bool count) {
  // Handled apart from the list because of the optional second parameter. The test for a typed
  // statement must agree with the one in has_content and count_content, which decides whether the
  // type is bound.
  if (table == "categories") {
    const bool typed = type && !type->empty();
    if (count) {
      return typed ? "SELECT COUNT(*) FROM categories WHERE provider_id = ? AND type = ?;"
                   : "SELECT COUNT(*) FROM categories WHERE provider_id = ?;";
    }
    return typed ? "SELECT 1 FROM categories WHERE provider_id = ? AND type = ? LIMIT 1;"
                 : "SELECT 1 FROM categories WHERE provider_id = ? LIMIT 1;";
  }
  // The caller's table name selects a fixed statement and never becomes part of one.
  for (const Probe& probe : kProbes) {
    if (table == probe.table) return count ? probe.count_sql : probe.has_sql;
  }
  return nullptr;
}
}  // namespace

// Lists the categories a user may see, in row id order. Hidden ones are left out, and adult ones
// appear only when their provider has its adult filter off. The join to providers is there for
// that flag.
std::vector<CategoryRecord> ContentStore::get_categories(int64_t provider_id, const std::string& type) {
  // The lock is taken before db is looked at and held until the last row is read. Being recursive,
  // the mutex can be entered again by a thread that already holds it.
  std::lock_guard<std::recursive_mutex> guard(mutex);
  std::vector<CategoryRecord> out;
  if (!db) return out;
  Statement stmt(db,
                 "SELECT cat.id, cat.provider_id, cat.type, cat.source_id, cat.name FROM categories cat JOIN providers "
                 "p ON p.id = cat.provider_id WHERE cat.provider_id = ? AND cat.type = ? AND cat.hidden = 0 AND "
                 "(cat.is_adult = 0 OR p.filter_adult = 0) ORDER BY cat.id ASC;");
  stmt.bind_int64(1, provider_id);
  stmt.bind_text(2, type);
  while (stmt.next_row()) {
    out.push_back(
        {stmt.column_int64(0), stmt.column_int64(1), stmt.column_text(2), stmt.column_text(3), stmt.column_text(4)});
  }
  return out;
}

// Gives the visible channels of a category as records, without the page switches: hidden and
// filtered adult rows are left out.
std::vector<ChannelRecord> ContentStore::get_channels_by_category(int64_t category_id) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  std::vector<ChannelRecord> out;
  if (!db) return out;
  // The reads below go by position, so a column added in the middle of this list shifts each index
  // after it.
  Statement stmt(db, record_sql("SELECT c.id, c.provider_id, c.category_id, c.name, c.logo, c.epg_id, c.stream_url, "
                                "c.channel_number, c.stream_id, c.tv_archive, c.tv_archive_duration",
                                kChannelsFrom, "c", kLiveKind));
  // A limit of -1 with offset 0 asks for the whole category.
  bind_category_page(stmt, category_id, -1, 0);
  while (stmt.next_row()) {
    ChannelRecord r;
    r.id = stmt.column_int64(0);
    r.provider_id = stmt.column_int64(1);
    r.category_id = stmt.column_int64(2);
    r.name = stmt.column_text(3);
    r.logo = stmt.column_text(4);
    r.epg_id = stmt.column_text(5);
    r.stream_url = stmt.column_text(6);
    r.channel_number = stmt.column_text(7);
    r.stream_id = stmt.column_int64(8);
    // The store gives 64-bit integers, while both archive fields are set from 32-bit values.
    r.tv_archive = static_cast<int32_t>(stmt.column_int64(9));
    r.tv_archive_duration = static_cast<int32_t>(stmt.column_int64(10));
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<VodRecord> ContentStore::get_vod_by_category(int64_t category_id) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  std::vector<VodRecord> out;
  if (!db) return out;
  // The row is turned into a record by vod_record, which receives only the statement; the order of
  // these columns has to stay in step with what it reads.
  Statement stmt(db, record_sql("SELECT v.id, v.provider_id, v.category_id, v.stream_id, v.name, v.logo, "
                                "v.container_extension, v.rating, v.added_time",
                                kVodFrom, "v", kVodKind));
  bind_category_page(stmt, category_id, -1, 0);
  while (stmt.next_row()) out.push_back(vod_record(stmt));
  return out;
}

std::vector<SeriesRecord> ContentStore::get_series_by_category(int64_t category_id) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  std::vector<SeriesRecord> out;
  if (!db) return out;
  // The quotes around cast keep SQLite from reading the column name as its CAST keyword. As with
  // the films, the column order is tied to the shared series_record.
  Statement stmt(db, record_sql("SELECT s.id, s.provider_id, s.category_id, s.series_id, s.name, s.cover, s.plot, "
                                "s.\"cast\", s.director, s.genre, s.release_date, s.rating, s.last_modified",
                                kSeriesFrom, "s", kSeriesKind));
  bind_category_page(stmt, category_id, -1, 0);
  while (stmt.next_row()) out.push_back(series_record(stmt));
  return out;
}

// Tells whether a provider has at least one row in a table, in its current generation for items.
// An unknown table, a provider id below 1 and a closed database all answer false, just as an empty
// table does.
bool ContentStore::has_content(int64_t provider_id, const std::string& table, const std::optional<std::string>& type) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  const char* sql = probe_sql(table, type, false);
  if (!db || provider_id < 1 || !sql) return false;
  Statement stmt(db, sql);
  stmt.bind_int64(1, provider_id);
  // Only the typed category statement has a second placeholder. For other tables the type is
  // ignored.
  if (table == "categories" && type && !type->empty()) stmt.bind_text(2, *type);
  return stmt.next_row();
}

// Counts what has_content looks for, with the same choice of statement and the same refusals. A
// result of 0 can therefore also mean that the table is unknown or the read failed.
int32_t ContentStore::count_content(int64_t provider_id, const std::string& table,
                                    const std::optional<std::string>& type) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  const char* sql = probe_sql(table, type, true);
  if (!db || provider_id < 1 || !sql) return 0;
  Statement stmt(db, sql);
  stmt.bind_int64(1, provider_id);
  if (table == "categories" && type && !type->empty()) stmt.bind_text(2, *type);
  // COUNT(*) gives one row even when nothing matches, so a missing row means the statement failed.
  return stmt.next_row() ? static_cast<int32_t>(stmt.column_int64(0)) : 0;
}

// The column positions 0 to 12 are read by channels_page_json; both must change together.
std::string channels_page_sql(bool include_hidden, bool include_adult, const std::string& sort) {
  return page_sql("SELECT c.id, c.name, c.logo, c.stream_url, c.channel_number, c.epg_id, c.stream_id, "
                  "p.name, cat.source_id, c.hidden, c.is_adult, c.tv_archive, c.tv_archive_duration",
                  kChannelsFrom, "c", kLiveKind, include_hidden, include_adult, sort);
}

// The extension, rating and added time hold positions 4 to 6, which puts the provider name at 7
// and the adult flag at 10.
std::string vod_page_sql(bool include_hidden, bool include_adult, const std::string& sort) {
  return page_sql("SELECT v.id, v.stream_id, v.name, v.logo, v.container_extension, v.rating, "
                  "v.added_time, p.name, cat.source_id, v.hidden, v.is_adult",
                  kVodFrom, "v", kVodKind, include_hidden, include_adult, sort);
}

// The last change and the rating hold positions 4 and 5, so the provider name is column 6 here and
// not 7 as for channels and films.
std::string series_page_sql(bool include_hidden, bool include_adult, const std::string& sort) {
  return page_sql("SELECT s.id, s.series_id, s.name, s.cover, s.last_modified, s.rating, p.name, "
                  "cat.source_id, s.hidden, s.is_adult",
                  kSeriesFrom, "s", kSeriesKind, include_hidden, include_adult, sort);
}

// Adds the store's lock and connection to channels_page_json. The free function takes no lock, so
// whoever calls it directly must hold the connection alone for the call. The film and series pages
// below are split the same way.
std::string ContentStore::get_channels_page_json(int64_t category_id, int32_t limit, int32_t offset,
                                                 bool include_hidden, bool include_adult, const std::string& sort) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  return channels_page_json(db, category_id, limit, offset, include_hidden, include_adult, sort);
}

std::string ContentStore::get_vod_page_json(int64_t category_id, int32_t limit, int32_t offset, bool include_hidden,
                                            bool include_adult, const std::string& sort) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  return vod_page_json(db, category_id, limit, offset, include_hidden, include_adult, sort);
}

std::string ContentStore::get_series_page_json(int64_t category_id, int32_t limit, int32_t offset, bool include_hidden,
                                               bool include_adult, const std::string& sort) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  return series_page_json(db, category_id, limit, offset, include_hidden, include_adult, sort);
}

// Gives one page of a category as a JSON array. A null database or a statement that fails to
// prepare gives "[]", the same text as a page without rows. For rows in the order delta, Bravo,
// alpha, Charlie, a limit of 2 and an offset of 1 give Bravo and alpha.
std::string channels_page_json(sqlite3* db, int64_t category_id, int32_t limit, int32_t offset, bool include_hidden,
                               bool include_adult, const std::string& sort) {
  if (!db) return "[]";
  Statement stmt(db, channels_page_sql(include_hidden, include_adult, sort));
  if (!stmt.ok()) return "[]";
  bind_category_page(stmt, category_id, limit, offset);
  // The keys appear in the output in the order of these calls.
  return rows_as_json_array(stmt, [](json::JsonWriter& w, const Statement& row) {
    w.field_int("id", row.column_int64(0));
    w.field_string("name", row.column_text(1));
    w.field_string("logoUrl", row.column_text(2));
    w.field_string("streamUrl", row.column_text(3));
    w.field_string("number", row.column_text(4));
    w.field_string("epgChannelId", row.column_text(5));
    w.field_int("sourceStreamId", row.column_int64(6));
    w.field_string("providerName", row.column_text(7));
    // This is the category's source_id, the provider's own id kept as text, and not the row id
    // that category_id selects by.
    w.field_string("providerCategoryId", row.column_text(8));
    w.field_bool("isHidden", row.column_flag(9));
    w.field_bool("isAdult", row.column_flag(10));
    w.field_int("tvArchive", row.column_int64(11));
    w.field_int("tvArchiveDuration", row.column_int64(12));
  });
}

// Works like the channel page, with the film columns and kVodKind, so the rows follow the
// provider's film generation.
std::string vod_page_json(sqlite3* db, int64_t category_id, int32_t limit, int32_t offset, bool include_hidden,
                          bool include_adult, const std::string& sort) {
  if (!db) return "[]";
  Statement stmt(db, vod_page_sql(include_hidden, include_adult, sort));
  if (!stmt.ok()) return "[]";
  bind_category_page(stmt, category_id, limit, offset);
  return rows_as_json_array(stmt, [](json::JsonWriter& w, const Statement& row) {
    w.field_int("id", row.column_int64(0));
    w.field_int("sourceStreamId", row.column_int64(1));
    w.field_string("title", row.column_text(2));
    w.field_string("posterUrl", row.column_text(3));
    w.field_int("runtimeMinutes", 0);  // the vod table keeps no running time
    // The index jumps from 3 to 7 because vod_page_sql selects three further columns between the
    // poster and the provider name.
    w.field_string("providerName", row.column_text(7));
    w.field_string("providerCategoryId", row.column_text(8));
    w.field_bool("isHidden", row.column_flag(9));
    w.field_bool("isAdult", row.column_flag(10));
  });
}

// The series version of the page; its indexes belong to series_page_sql and differ from the other
// two from column 4 on.
std::string series_page_json(sqlite3* db, int64_t category_id, int32_t limit, int32_t offset, bool include_hidden,
                             bool include_adult, const std::string& sort) {
  if (!db) return "[]";
  Statement stmt(db, series_page_sql(include_hidden, include_adult, sort));
  if (!stmt.ok()) return "[]";
  bind_category_page(stmt, category_id, limit, offset);
  return rows_as_json_array(stmt, [](json::JsonWriter& w, const Statement& row) {
    w.field_int("id", row.column_int64(0));
    // The provider's series id goes out as a string, while channels and films write their source
    // id as a number.
    w.field_string("seriesId", row.column_text(1));
    w.field_string("title", row.column_text(2));
    w.field_string("posterUrl", row.column_text(3));
    w.field_string("providerName", row.column_text(6));
    w.field_string("providerCategoryId", row.column_text(7));
    w.field_bool("isHidden", row.column_flag(8));
    w.field_bool("isAdult", row.column_flag(9));
  });
}

// Gives the same categories in the same order as get_categories, but as JSON and with the parent.
// In the output, "id" is the row id the item pages take, and "category_id" is the provider's own
// id.
std::string ContentStore::list_categories_json(int64_t provider_id, const std::string& type) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!db) return "[]";
  // The visibility condition repeats the one in get_categories; a change to only one would make
  // the two lists differ.
  Statement stmt(db,
                 "SELECT cat.id, cat.name, cat.parent_id, cat.source_id FROM categories cat JOIN providers p ON p.id "
                 "= cat.provider_id WHERE cat.provider_id = ? AND cat.type = ? AND cat.hidden = 0 AND (cat.is_adult = "
                 "0 OR p.filter_adult = 0) ORDER BY cat.id ASC;");
  stmt.bind_int64(1, provider_id);
  stmt.bind_text(2, type);
  return rows_as_json_array(stmt, [](json::JsonWriter& w, const Statement& row) {
    w.field_int("id", row.column_int64(0));
    w.field_string("name", row.column_text(1));
    w.field_int("parent_id", row.column_int64(2));
    w.field_string("category_id", row.column_text(3));
  });
}

}  // namespace catalog::content

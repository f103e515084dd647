// Category index of one kind and category summaries of all kinds, each
// category with the number of items it would show.
#include "content/catalog_reads.h"
#include "content/category_counts.h"
#include "content/content_store.h"
#include "content/json_rows.h"
#include "content/sqlite_statement.h"
#include "content/visibility_sql.h"
#include "frame/json_writer.h"
#include "frame/logger.h"

namespace catalog::content {

namespace {
constexpr const char* kComponent = "ContentStore";

// The item filters sit in the LEFT JOIN condition (they decide what is
// counted), the category filters in WHERE (they decide what is listed), so a
// listed category without counted items shows 0. The items are counted from
// the kept per-category buckets (category_counts.h), which carry the columns
// the filters read: the cost follows the number of categories, not of items.
std::string counted_join_tail(const ItemKind& kind, bool include_hidden, bool include_adult, const std::string& sort) {
  // The text starts in the middle of a statement: the caller's SELECT has to name categories as
  // cat and providers as p, and to end in LEFT JOIN, because the buckets table comes first here.
  // Whatever is added must keep the single question mark, which both callers bind as parameter 1.
  std::string sql = category_counts_table(std::string(kind.table));
  sql += " item ON item.category_id = cat.id ";
  // Ties the count to the generation the provider currently shows. With the provider at generation
  // 1, a bucket of generation 0 joins nothing, and its category is listed with 0.
  sql += "AND item.generation = p." + std::string(kind.generation_column) + " ";
  if (!include_hidden) sql += "AND item.hidden = 0 ";
  // An adult bucket drops out when its provider has filter_adult set. With filter_adult = 0 it
  // counts even though include_adult is false, so one answer can mix filtered and unfiltered
  // providers.
  if (!include_adult) sql += "AND (item.is_adult = 0 OR p.filter_adult = 0) ";
  sql += "WHERE cat.type = ? ";
  if (!include_hidden) sql += "AND cat.hidden = 0 ";
  if (!include_adult) sql += "AND (cat.is_adult = 0 OR p.filter_adult = 0) ";
  // A category can match several buckets, for example one per flag combination. Grouping folds
  // them into one row, which is why the callers sum item.items instead of counting rows.
  sql += "GROUP BY cat.id ORDER BY ";
  // The caller's sort text is compared and not put into the SQL. Any value other than "alpha", the
  // empty one included, gives rowid order.
  sql += sort == "alpha" ? "cat.name COLLATE NOCASE ASC" : "cat.rowid";
  sql += ";";
  return sql;
}
}  // namespace

std::string ContentStore::get_category_index_json(const std::string& type, bool include_hidden, bool include_adult,
                                                  const std::string& sort) {
  // The lock is taken here because the free function below works on a bare connection and does no
  // locking of its own.
  std::lock_guard<std::recursive_mutex> guard(mutex);
  return category_index_json(db, type, include_hidden, include_adult, sort);
}

std::string ContentStore::get_category_summaries_json(bool include_hidden, bool include_adult,
                                                      const std::string& sort) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  return category_summaries_json(db, include_hidden, include_adult, sort);
}

std::string category_index_json(sqlite3* db, const std::string& type, bool include_hidden, bool include_adult,
                                const std::string& sort) {
  if (!db) return "[]";
  const std::optional<ItemKind> kind = kind_for_category_type(type);
  // An unknown type gives an empty list, the same answer as a known type without categories.
  if (!kind) return "[]";
  Statement stmt(db,
                 "SELECT   cat.id AS dbCategoryId,   cat.source_id AS providerCategoryId,   cat.name AS name,   "
                 "p.name AS providerName,   ifnull(SUM(item.items), 0) AS count,   cat.hidden,   cat.is_adult FROM categories cat "
                 "JOIN providers p ON p.id = cat.provider_id LEFT JOIN " +
                     counted_join_tail(*kind, include_hidden, include_adult, sort));
  if (!stmt.ok()) {
    log::error("Failed to prepare get_category_index_json SQL: " + sqlite_message(db), kComponent);
    return "[]";
  }
  stmt.bind_text(1, kind->category_type);
  // Columns are read by position, so a change to the SELECT list has to be made here too. The
  // count is called channelCount for films and series as well.
  return rows_as_json_array(stmt, [](json::JsonWriter& w, const Statement& row) {
    w.field_int("dbCategoryId", row.column_int64(0));
    w.field_string("providerCategoryId", row.column_text(1));
    w.field_string("name", row.column_text(2));
    w.field_string("providerName", row.column_text(3));
    w.field_int("channelCount", row.column_int64(4));
    w.field_bool("isHidden", row.column_flag(5));
    w.field_bool("isAdult", row.column_flag(6));
  });
}

std::string category_summaries_json(sqlite3* db, bool include_hidden, bool include_adult, const std::string& sort) {
  if (!db) return "{}";
  json::JsonWriter w;
  w.begin_object();
  for (const ItemKind& kind : {kLiveKind, kVodKind, kSeriesKind}) {
    Statement stmt(db,
                   "SELECT   cat.id,   cat.source_id,   cat.name,   p.name,   p.last_updated,   ifnull(SUM(item.items), 0) FROM "
                   "categories cat JOIN providers p ON p.id = cat.provider_id LEFT JOIN " +
                       counted_join_tail(kind, include_hidden, include_adult, sort));
    // A kind whose statement cannot be prepared is left out together with its key. The check has
    // to come before the key is written, or the object would hold a key without a value.
    if (!stmt.ok()) continue;
    stmt.bind_text(1, kind.category_type);
    w.key(std::string(kind.category_type).c_str());
    w.begin_array();
    while (stmt.next_row()) {
      w.begin_object();
      w.field_int("dbCategoryId", stmt.column_int64(0));
      w.field_string("providerCategoryId", stmt.column_text(1));
      w.field_string("name", stmt.column_text(2));
      w.field_string("providerName", stmt.column_text(3));
      w.field_int("lastUpdated", stmt.column_int64(4));
      w.field_int("count", stmt.column_int64(5));
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
  return w.take();
}

}  // namespace catalog::content

// Hidden and adult flags on categories and items.
#include "content/content_changes.h"
#include "content/content_store.h"
#include "content/sql_trace.h"
#include "content/sqlite_statement.h"
#include "content/visibility_sql.h"

namespace catalog::content {

namespace {
// Steps a traced update and writes its failure and row-count lines.
void step_traced(sqlite3* db, Statement& stmt, const std::string& label) {
  // An update normally ends in SQLITE_DONE. The error text is fetched at once, since a later call
  // on the same connection can overwrite it. The row count line is written after a failure too.
  const int rc = stmt.step();
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) trace_sql_failure(label, "step failed: " + sqlite_message(db));
  trace_sql_rows(label, sqlite3_changes(db));
}
}  // namespace

void ContentStore::set_category_hidden(int64_t provider_id, const std::string& type, const std::string& name,
                                       bool hidden) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("set_category_hidden")) return;
  const std::string label = "UPDATE categories";
  // Traced before the statement is prepared, so the attempt is on record even if preparing fails.
  trace_hidden_update("categories",
                      "provider_id=" + std::to_string(provider_id) + ", type='" + type + "', name='" + name + "'",
                      hidden);
  // Matches by name, so categories of this provider and type that share a name change together.
  Statement stmt(db, "UPDATE categories SET hidden = ? WHERE provider_id = ? AND type = ? AND name = ?;");
  if (!stmt.ok()) {
    trace_sql_failure(label, "prepare failed: " + sqlite_message(db));
    // Leaves without an announcement, since nothing was written.
    return;
  }
  stmt.bind_int64(1, hidden ? 1 : 0);
  trace_bind_int("hidden", hidden ? 1 : 0);
  stmt.bind_int64(2, provider_id);
  trace_bind_int64("provider_id", provider_id);
  stmt.bind_text(3, type);
  trace_bind_text("type", type);
  stmt.bind_text(4, name);
  trace_bind_text("name", name);
  step_traced(db, stmt, label);
  announce_content_change(db_path, ContentChange::filters, provider_id);
}

void ContentStore::set_item_hidden(const std::string& table, int64_t provider_id, int64_t stream_id, bool hidden) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("set_item_hidden")) return;
  // Has to stay ahead of the lines below: a table name cannot be a bound parameter and is joined
  // into the SQL text, so only names that is_item_table accepts may get there.
  if (!is_item_table(table)) return;
  const std::string label = "UPDATE " + table;
  trace_hidden_update(table, "provider_id=" + std::to_string(provider_id) + ", stream_id=" + std::to_string(stream_id),
                      hidden);
  Statement stmt(db, "UPDATE " + table + " SET hidden = ? WHERE provider_id = ? AND stream_id = ?;");
  if (!stmt.ok()) {
    trace_sql_failure(label, "prepare failed: " + sqlite_message(db));
    return;
  }
  stmt.bind_int64(1, hidden ? 1 : 0);
  trace_bind_int("hidden", hidden ? 1 : 0);
  stmt.bind_int64(2, provider_id);
  trace_bind_int64("provider_id", provider_id);
  stmt.bind_int64(3, stream_id);
  trace_bind_int64("stream_id", stream_id);
  step_traced(db, stmt, label);
  announce_content_change(db_path, ContentChange::filters, provider_id);
}

void ContentStore::set_category_adult(int64_t provider_id, const std::string& type, const std::string& source_id,
                                      bool is_adult) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("set_category_adult")) return;
  // The source id picks the category here, where the hidden flag goes by name. This setter and the
  // next one write no trace lines.
  Statement stmt(db, "UPDATE categories SET is_adult = ? WHERE provider_id = ? AND type = ? AND source_id = ?;");
  stmt.bind_int64(1, is_adult ? 1 : 0);
  stmt.bind_int64(2, provider_id);
  stmt.bind_text(3, type);
  stmt.bind_text(4, source_id);
  stmt.step();
  announce_content_change(db_path, ContentChange::filters, provider_id);
}

void ContentStore::set_item_adult(const std::string& table, int64_t provider_id, int64_t stream_id, bool is_adult) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("set_item_adult")) return;
  // The same gate as in set_item_hidden, for the same reason: the name becomes part of the
  // statement.
  if (!is_item_table(table)) return;
  Statement stmt(db, "UPDATE " + table + " SET is_adult = ? WHERE provider_id = ? AND stream_id = ?;");
  stmt.bind_int64(1, is_adult ? 1 : 0);
  stmt.bind_int64(2, provider_id);
  stmt.bind_int64(3, stream_id);
  stmt.step();
  announce_content_change(db_path, ContentChange::filters, provider_id);
}

void ContentStore::reset_all_hidden_flags() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("reset_all_hidden_flags")) return;
  exec_batch(db,
             "UPDATE categories SET hidden = 0; UPDATE channels SET hidden = 0; UPDATE vod SET hidden = 0; "
             "UPDATE series SET hidden = 0;");
  // Provider 0, because the updates have no provider condition and touch the rows of all of them.
  announce_content_change(db_path, ContentChange::filters, 0);
}

void ContentStore::replace_hidden_filters(int64_t provider_id,
                                          const std::optional<std::vector<std::string>>& category_names,
                                          const std::optional<std::vector<int64_t>>& channel_stream_ids) {
  // The setters called below lock this mutex again on the same thread, which works because it is
  // recursive.
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!db) return;
  // Gathers the announcements of the setters below. Two category names make six calls, and with
  // the one on the next line seven announcements, which reach a listener as one. Declared after
  // the guard, it is destroyed first, so delivery happens while the store is still locked.
  ContentChangeBatch one_change;
  // Made up front so that a call with empty lists, which only shows things again, is announced
  // too. The batch holds it back until the writes are done.
  announce_content_change(db_path, ContentChange::filters, provider_id);
  // An absent list leaves the flags as they are, while an empty one shows all categories of the
  // provider.
  if (category_names) {
    // Showing everything has to come before hiding the named ones, or it would undo them.
    Statement show(db, "UPDATE categories SET hidden = 0 WHERE provider_id = ?;");
    show.bind_int64(1, provider_id);
    show.step();
    for (const auto& name : *category_names) {
      // The names come without a type, so each is tried under all three. Where a type has no such
      // category, the update matches no row.
      for (const char* type : {"live", "vod", "series"}) set_category_hidden(provider_id, type, name, true);
    }
  }
  // Covers channels alone; hidden flags on films and series are not touched here.
  if (channel_stream_ids) {
    Statement show(db, "UPDATE channels SET hidden = 0 WHERE provider_id = ?;");
    show.bind_int64(1, provider_id);
    show.step();
    for (int64_t id : *channel_stream_ids) set_item_hidden("channels", provider_id, id, true);
  }
}

}  // namespace catalog::content

// Single-row reads of the current catalogue: a series or movie for its
// details page, and where a live channel sits in its category.
#include <algorithm>
#include <charconv>

#include "content/catalog_reads.h"
#include "content/record_rows.h"
#include "content/sqlite_statement.h"

namespace catalog::content {

namespace {

// A provider filter when the caller names one.
std::string provider_clause(const std::optional<int64_t>& provider_id) {
  return provider_id ? " AND t.provider_id = ?" : "";
}

// The stored value when it is a number; text and NULL read as 0.
double number_or_zero(const Statement& stmt, int column) {
  const int type = sqlite3_column_type(stmt.get(), column);
  return type == SQLITE_INTEGER || type == SQLITE_FLOAT ? stmt.column_double(column) : 0.0;
}

// The row id a text of digits names; nothing for any other text or one
// beyond 64 bits.
std::optional<int64_t> row_id_text(const std::string& text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SeriesRecord> current_series(sqlite3* db, const std::string& id, std::optional<int64_t> provider_id) {
  if (!db) return std::nullopt;
  const std::optional<int64_t> row_id = row_id_text(id);
  std::string sql =
      "SELECT t.id, t.provider_id, t.category_id, t.series_id, t.name, t.cover, t.plot, t.cast, t.director, "
      "t.genre, t.release_date, t.rating, t.last_modified FROM series t JOIN providers p ON p.id = t.provider_id "
      "WHERE t.generation = p.series_generation AND ";
  sql += row_id ? "(t.id = ? OR t.series_id = ?)" : "t.series_id = ?";
  sql += provider_clause(provider_id);
  sql += row_id ? " ORDER BY (t.id = ?) DESC, t.id LIMIT 1;" : " ORDER BY t.id LIMIT 1;";
  Statement stmt(db, sql);
  int index = 1;
  if (row_id) stmt.bind_int64(index++, *row_id);
  stmt.bind_text(index++, id);
  if (provider_id) stmt.bind_int64(index++, *provider_id);
  if (row_id) stmt.bind_int64(index++, *row_id);
  if (!stmt.next_row()) return std::nullopt;
  SeriesRecord r = series_record(stmt);
  r.rating = number_or_zero(stmt, 11);
  return r;
}

std::optional<VodRecord> current_vod(sqlite3* db, int64_t row_id, std::optional<int64_t> provider_id) {
  if (!db) return std::nullopt;
  Statement stmt(db,
                 "SELECT t.id, t.provider_id, t.category_id, t.stream_id, t.name, t.logo, t.container_extension, "
                 "t.rating, t.added_time FROM vod t JOIN providers p ON p.id = t.provider_id WHERE t.id = ? AND "
                 "t.generation = p.vod_generation" +
                     provider_clause(provider_id) + " LIMIT 1;");
  stmt.bind_int64(1, row_id);
  if (provider_id) stmt.bind_int64(2, *provider_id);
  if (stmt.next_row()) {
    VodRecord r = vod_record(stmt);
    r.rating = number_or_zero(stmt, 7);
    return r;
  }
  // A row of the generation before the current one (a grid read before the
  // last sync still names it): the same provider's movie of that stream id
  // in the current one.
  Statement previous(db, "SELECT provider_id, stream_id FROM vod WHERE id = ? LIMIT 1;");
  previous.bind_int64(1, row_id);
  if (!previous.next_row()) return std::nullopt;
  const int64_t owner = previous.column_int64(0);
  if (provider_id && *provider_id != owner) return std::nullopt;
  return current_vod_by_stream(db, owner, previous.column_int64(1));
}

std::optional<VodRecord> current_vod_by_stream(sqlite3* db, int64_t provider_id, int64_t stream_id) {
  if (!db) return std::nullopt;
  Statement stmt(db,
                 "SELECT t.id, t.provider_id, t.category_id, t.stream_id, t.name, t.logo, t.container_extension, "
                 "t.rating, t.added_time FROM vod t JOIN providers p ON p.id = t.provider_id WHERE t.provider_id = ? "
                 "AND t.stream_id = ? AND t.generation = p.vod_generation ORDER BY t.id LIMIT 1;");
  stmt.bind_int64(1, provider_id);
  stmt.bind_int64(2, stream_id);
  if (!stmt.next_row()) return std::nullopt;
  VodRecord r = vod_record(stmt);
  r.rating = number_or_zero(stmt, 7);
  return r;
}

}  // namespace catalog::content

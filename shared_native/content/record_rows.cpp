/*
 * Copies result columns into record fields by position. A SELECT that feeds either function must
 * keep the order used here: two swapped columns would land in the wrong fields without any error.
 */
#include "content/record_rows.h"

namespace catalog::content {

VodRecord vod_record(const Statement& row) {
  VodRecord r;
  r.id = row.column_int64(0);
  r.provider_id = row.column_int64(1);
  r.category_id = row.column_int64(2);
  r.stream_id = row.column_int64(3);
  r.name = row.column_text(4);
  r.logo = row.column_text(5);
  r.container_extension = row.column_text(6);
  r.rating = row.column_double(7);
  r.added_time = row.column_int64(8);
  return r;
}

SeriesRecord series_record(const Statement& row) {
  SeriesRecord r;
  r.id = row.column_int64(0);
  r.provider_id = row.column_int64(1);
  r.category_id = row.column_int64(2);
  // Read as text, unlike the integer stream_id of a VodRecord, so a text id such as "007" keeps
  // its zeros.
  r.series_id = row.column_text(3);
  r.name = row.column_text(4);
  r.cover = row.column_text(5);
  r.plot = row.column_text(6);
  r.cast = row.column_text(7);
  r.director = row.column_text(8);
  r.genre = row.column_text(9);
  r.release_date = row.column_text(10);
  r.rating = row.column_double(11);
  r.last_modified = row.column_int64(12);
  return r;
}

}  // namespace catalog::content

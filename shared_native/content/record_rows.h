#pragma once
// Reading the current row of a statement into a record, for statements that
// select the record's columns in the order the record declares them (id,
// provider_id, category_id, ...), from column 0. Texts copy; a NULL reads
// as "" or 0, and a stored number is read with SQLite's conversion.

#include "content/records.h"
#include "content/sqlite_statement.h"

namespace catalog::content {

VodRecord vod_record(const Statement& row);
SeriesRecord series_record(const Statement& row);

}  // namespace catalog::content

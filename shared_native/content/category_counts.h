#pragma once
// Per-category item counts kept beside each item table by triggers, so that
// the category summaries read a few rows per category instead of every item.
//
// `<table>_category_counts` holds, for each (category, generation, hidden,
// is_adult) met among the table's rows, how many rows carry it; a missing
// value is stored as -1, which no filter of the reads accepts (as no filter
// accepts NULL). The triggers follow every insert, delete and update of those
// columns, whoever writes, and drop a bucket when it empties, so old
// generations leave nothing behind.
//
// INSERT OR REPLACE deletes the row it replaces without firing delete
// triggers (recursive_triggers is off on every connection), so a trigger
// before each insert takes the replaced row out of its bucket.

#include <string>

namespace catalog::content {

// The statements that create the counts of `table` ("channels", "vod",
// "series") and their triggers, and fill the counts from the rows already
// there. Run once, in the migration that introduces them.
std::string category_counts_schema(const std::string& table);

// "<table>_category_counts".
std::string category_counts_table(const std::string& table);

// For a bulk write inside one transaction, where a trigger per row costs
// more than the write itself: the triggers are dropped, the buckets adjusted
// once per group of rows (`rows` is an SQL condition on the item table), and
// the triggers created again before the commit.
std::string category_counts_triggers(const std::string& table);
std::string drop_category_count_triggers(const std::string& table);
std::string add_grouped_counts(const std::string& table, const std::string& rows);
std::string subtract_grouped_counts(const std::string& table, const std::string& rows);

}  // namespace catalog::content

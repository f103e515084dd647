/*
 * Composes the SQL that keeps the bucket counts of an item table; the functions return text and
 * run nothing themselves. Single rows are followed by triggers built from add_row and remove_row,
 * and whole groups by the two grouped statements. Both paths rest on the same key of four columns
 * with -1 in place of NULL, so a change to that mapping must be made in each of them.
 */
#include "content/category_counts.h"

namespace catalog::content {

namespace {
// The unique key of the item table beside its category id column.
const char* unique_key_columns(const std::string& table) { return table == "series" ? "series_id" : "stream_id"; }

// Gives the four key values of a row as SQL expressions. A row with category 5, generation 2,
// hidden 0 and no adult flag falls into the bucket (5, 2, 0, -1).
std::string bucket_of(const char* row) {
  const std::string r(row);
  return "ifnull(" + r + ".category_id, -1), ifnull(" + r + ".generation, -1), ifnull(" + r + ".hidden, -1), ifnull(" +
         r + ".is_adult, -1)";
}

// The bare names on the left are the columns of the counts table. The ifnull on the right keeps a
// NULL from making the comparison NULL, which would match no bucket.
std::string bucket_is(const char* row) {
  const std::string r(row);
  return "category_id = ifnull(" + r + ".category_id, -1) AND generation = ifnull(" + r +
         ".generation, -1) AND hidden = ifnull(" + r + ".hidden, -1) AND is_adult = ifnull(" + r + ".is_adult, -1)";
}

// The first row of a bucket creates it with 1; the next one hits the primary key and raises it to
// 2.
std::string add_row(const std::string& counts, const char* row) {
  return "INSERT INTO " + counts + " (category_id, generation, hidden, is_adult, items) VALUES (" + bucket_of(row) +
         ", 1) ON CONFLICT DO UPDATE SET items = items + 1;";
}

// The delete has to follow the update, since it looks for the count the update has just brought
// down to 0.
std::string remove_row(const std::string& counts, const char* row) {
  return "UPDATE " + counts + " SET items = items - 1 WHERE " + bucket_is(row) + "; DELETE FROM " + counts +
         " WHERE " + bucket_is(row) + " AND items <= 0;";
}
}  // namespace

std::string category_counts_table(const std::string& table) { return table + "_category_counts"; }

std::string category_counts_triggers(const std::string& table) {
  const std::string counts = category_counts_table(table);
  const std::string key = unique_key_columns(table);
  std::string sql;
  // The replaced row is still in the table before the insert, so both statements can read its
  // bucket from there. It is found by provider, generation, key and name; the plain = skips NULL
  // keys, as a unique index does.
  sql += "CREATE TRIGGER IF NOT EXISTS " + table + "_count_replaced BEFORE INSERT ON " + table + " BEGIN UPDATE " +
         counts + " SET items = items - 1 WHERE (category_id, generation, hidden, is_adult) IN (SELECT " +
         bucket_of("old_row") + " FROM " + table + " old_row WHERE old_row.provider_id = NEW.provider_id AND " +
         "old_row.generation = NEW.generation AND old_row." + key + " = NEW." + key +
         " AND old_row.name = NEW.name); DELETE FROM " + counts + " WHERE items <= 0 AND (category_id, generation, " +
         "hidden, is_adult) IN (SELECT " + bucket_of("old_row") + " FROM " + table +
         " old_row WHERE old_row.provider_id = NEW.provider_id AND old_row.generation = NEW.generation AND old_row." +
         key + " = NEW." + key + " AND old_row.name = NEW.name); END;";
  // Together with the trigger above, replacing a row of category 5 by one of category 7 takes 1
  // from the first bucket and adds 1 to the second.
  sql += "CREATE TRIGGER IF NOT EXISTS " + table + "_count_inserted AFTER INSERT ON " + table + " BEGIN " +
         add_row(counts, "NEW") + " END;";
  sql += "CREATE TRIGGER IF NOT EXISTS " + table + "_count_deleted AFTER DELETE ON " + table + " BEGIN " +
         remove_row(counts, "OLD") + " END;";
  // Moves the row from its old bucket to its new one. When the four values stay the same, the
  // count goes down and comes back.
  sql += "CREATE TRIGGER IF NOT EXISTS " + table + "_count_updated AFTER UPDATE OF category_id, generation, hidden, "
         "is_adult ON " + table + " BEGIN " + remove_row(counts, "OLD") + " " + add_row(counts, "NEW") + " END;";
  return sql;
}

std::string drop_category_count_triggers(const std::string& table) {
  std::string sql;
  // The suffixes must match the names in category_counts_triggers; a trigger left in place would
  // count rows a second time during a bulk write.
  for (const char* suffix : {"_count_replaced", "_count_inserted", "_count_deleted", "_count_updated"}) {
    sql += "DROP TRIGGER IF EXISTS " + table + suffix + ";";
  }
  return sql;
}

// The rows must already be in the table when this runs. A group of 4 rows brings a bucket of 10 to
// 14, or creates it with 4.
std::string add_grouped_counts(const std::string& table, const std::string& rows) {
  return "INSERT INTO " + category_counts_table(table) + " (category_id, generation, hidden, is_adult, items) SELECT " +
         bucket_of(table.c_str()) + ", count(*) FROM " + table + " WHERE " + rows +
         " GROUP BY 1, 2, 3, 4 ON CONFLICT DO UPDATE SET items = items + excluded.items;";
}

// Has to run while the rows still exist with their old values, because they are grouped from the
// item table itself. A bucket of 10 that loses 4 keeps 6; one that loses all its rows is swept by
// the delete.
std::string subtract_grouped_counts(const std::string& table, const std::string& rows) {
  const std::string counts = category_counts_table(table);
  const std::string t = table;
  return "UPDATE " + counts + " SET items = items - gone.n FROM (SELECT ifnull(" + t + ".category_id, -1) AS c, ifnull(" +
         t + ".generation, -1) AS g, ifnull(" + t + ".hidden, -1) AS h, ifnull(" + t +
         ".is_adult, -1) AS a, count(*) AS n FROM " + t + " WHERE " + rows + " GROUP BY 1, 2, 3, 4) AS gone WHERE " +
         counts + ".category_id = gone.c AND " + counts + ".generation = gone.g AND " + counts +
         ".hidden = gone.h AND " + counts + ".is_adult = gone.a; DELETE FROM " + counts + " WHERE items <= 0;";
}

std::string category_counts_schema(const std::string& table) {
  const std::string counts = category_counts_table(table);
  std::string sql;
  sql += "CREATE TABLE IF NOT EXISTS " + counts +
         " (category_id INTEGER NOT NULL, generation INTEGER NOT NULL, hidden INTEGER NOT NULL, "
         "is_adult INTEGER NOT NULL, items INTEGER NOT NULL, PRIMARY KEY (category_id, generation, hidden, "
         "is_adult)) WITHOUT ROWID;";
  sql += category_counts_triggers(table);
  // Emptying the table first lets the fill start from zero, where counts already present would
  // otherwise be added to. The fill writes only the counts table, so the item triggers do not
  // fire.
  sql += "DELETE FROM " + counts + ";";
  sql += add_grouped_counts(table, "1");
  return sql;
}

}  // namespace catalog::content

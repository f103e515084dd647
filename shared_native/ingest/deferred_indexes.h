#pragma once
// The secondary indexes of an item table, dropped for a bulk write and built
// again from their own definitions once the rows are in, inside the same
// transaction (a rollback brings them back as they were).
//
// Building an index from the finished table is one sort; keeping it up to
// date row by row is a random insert into a tree far larger than the page
// cache. The table's UNIQUE constraint and unique indexes stay: the inserts'
// replace rule depends on them.

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

namespace catalog::content {

class DeferredIndexes {
 public:
  // Whether dropping and rebuilding is the faster way for a write of the
  // provider whose visible rows number `provider_rows`: when its rows are at
  // least those of every other provider together, the rebuild sorts little
  // more than what the write touches anyway. A small provider beside a large
  // catalogue keeps the indexes.
  static bool pays_off(sqlite3* db, const char* table, int64_t provider_rows);

  // Drops the table's explicit non-unique indexes, keeping their definitions. Inside a
  // transaction. Throws std::runtime_error when one cannot be dropped.
  DeferredIndexes(sqlite3* db, const char* table);
  // Builds every dropped index again; throws when one cannot be built.
  void rebuild();

 private:
  sqlite3* db_;
  std::vector<std::pair<std::string, std::string>> dropped_;  // name, CREATE statement
};

}  // namespace catalog::content

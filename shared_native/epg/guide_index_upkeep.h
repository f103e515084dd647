#pragma once
// The guide's secondary indexes during a streamed import. Each programme
// lands at a different place in the time index (the guide comes channel by
// channel, each channel across the whole week), so keeping the indexes up
// to date row by row is a random write into trees far larger than the page
// cache. Once the import's rows are a fair share of the guide, the indexes
// are dropped and built again from the finished table, one sort each, before
// the import commits. An import of a few channels beside a large stored
// guide keeps them. All inside the import's transaction: a rollback brings
// the indexes back as they were.

#include <sqlite3.h>

#include <cstdint>
#include <optional>

#include "ingest/deferred_indexes.h"

namespace catalog::epg {

class GuideIndexUpkeep {
 public:
  // `stored_rows`: about how many events the guide holds beside this
  // import's (0 for a guide being replaced).
  GuideIndexUpkeep(sqlite3* db, int64_t stored_rows);
  // After each batch of writes: `written` rows so far. Throws
  // std::runtime_error when an index cannot be dropped.
  void after_writes(int64_t written);
  // Builds whatever was dropped; throws when an index cannot be built.
  void rebuild();
  bool deferred() const { return dropped_.has_value(); }

  // Fewer rows than this are cheaper to index as they come.
  static constexpr int64_t kMinimumRows = 5000;

 private:
  sqlite3* db_;
  int64_t drop_at_;
  std::optional<content::DeferredIndexes> dropped_;
};

}  // namespace catalog::epg

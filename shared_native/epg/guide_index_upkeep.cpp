#include "epg/guide_index_upkeep.h"

#include <algorithm>

namespace catalog::epg {

// A quarter of the stored guide: below it the import's index writes touch
// few enough pages that a rebuild of everything would cost more.
GuideIndexUpkeep::GuideIndexUpkeep(sqlite3* db, int64_t stored_rows)
    : db_(db), drop_at_(std::max<int64_t>(kMinimumRows, stored_rows / 4)) {}

void GuideIndexUpkeep::after_writes(int64_t written) {
  if (dropped_ || written < drop_at_) return;
  dropped_.emplace(db_, "events");
}

void GuideIndexUpkeep::rebuild() {
  if (!dropped_) return;
  dropped_->rebuild();
  dropped_.reset();
}

}  // namespace catalog::epg

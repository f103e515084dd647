#pragma once
// Makes an ingest's outcome (content/ingest_outcome.h) of its count or of
// the exception that ended it.

#include <cstdint>

#include "content/ingest_outcome.h"

namespace catalog::content {

// The outcome of the exception being handled; call only inside a catch block.
IngestOutcome outcome_of_current_exception();
// kNothingParsed for zero rows, kStorage for a negative count (not run).
IngestOutcome outcome_of_count(int64_t items);

}  // namespace catalog::content

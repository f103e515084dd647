#pragma once
// What a catalogue file ingest made of its file, for the sync to tell the
// user: rows written, or why none were published.

#include <cstdint>
#include <string>

namespace catalog::content {

enum class IngestProblem {
  kNone,
  kNothingParsed,  // the file read to its end but yielded no row
  kBrokenData,     // a parse error or a corrupt compressed stream (ingest::DataError)
  kTooLarge,       // beyond the size limit (ingest::SizeLimitError)
  kStorage,        // the database refused or is not open
  kSkipped,        // the same file is being ingested already
};

struct IngestOutcome {
  IngestProblem problem = IngestProblem::kNone;
  int64_t items = 0;
  std::string detail;  // the failure's own text
  bool ok() const { return problem == IngestProblem::kNone; }
};

// The outcome of the exception being handled; call only inside a catch block.
IngestOutcome outcome_of_current_exception();
// kNothingParsed for zero rows, kStorage for a negative count (not run).
IngestOutcome outcome_of_count(int64_t items);

}  // namespace catalog::content

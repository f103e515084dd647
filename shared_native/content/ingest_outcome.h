#pragma once
// What a catalogue file ingest made of its file, for the sync to tell the
// user: rows written, or why none were published. The content store answers
// its ingests with it; ingest/outcome_of.h makes one of a count or of
// the exception being handled.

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

}  // namespace catalog::content

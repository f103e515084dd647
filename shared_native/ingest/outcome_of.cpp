/*
 * Sorts the ways an ingest can end into an IngestOutcome: a caught exception by its type, a
 * finished run by its row count.
 */
#include "ingest/outcome_of.h"

#include <exception>

#include "ingest/ingest_errors.h"

namespace catalog::content {

IngestOutcome outcome_of_current_exception() {
  IngestOutcome out;
  try {
    // Rethrows the exception being handled so that the clauses below can sort it; with none in
    // flight this would terminate the process. The first matching clause wins, so the specific
    // types precede std::exception.
    throw;
  } catch (const ingest::DataError& e) {
    out = {IngestProblem::kBrokenData, 0, e.what()};
  } catch (const ingest::SizeLimitError& e) {
    out = {IngestProblem::kTooLarge, 0, e.what()};
  } catch (const std::exception& e) {
    out = {IngestProblem::kStorage, 0, e.what()};
  } catch (...) {
    out = {IngestProblem::kStorage, 0, "unknown error"};
  }
  return out;
}

IngestOutcome outcome_of_count(int64_t items) {
  if (items < 0) return {IngestProblem::kStorage, 0, "the catalogue database is not open"};
  if (items == 0) return {IngestProblem::kNothingParsed, 0, {}};
  return {IngestProblem::kNone, items, {}};
}

}  // namespace catalog::content

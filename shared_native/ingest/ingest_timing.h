#pragma once
// The optional timing line of one ingest call. The record lives on the
// caller's stack; its destructor writes one info line (component
// "IngestTiming") when timing is on, also when the ingest failed:
//   <label> total=<ms>ms [read=..ms] [parse=..ms] [db=..ms] [bytes=N] [items=N] [note]
// Timing is on when CATALOG_LOG_INGEST_TIMING is set, not empty and does not
// begin with "0"; the variable is read once per process.

#include <cstdint>
#include <string>

namespace catalog::content {

bool ingest_timing_enabled();

class IngestTiming {
 public:
  explicit IngestTiming(std::string label);
  ~IngestTiming();
  IngestTiming(const IngestTiming&) = delete;
  IngestTiming& operator=(const IngestTiming&) = delete;

  void mark_read();
  void mark_parse();
  void mark_db();
  // The line as the destructor would write it now.
  std::string line() const;

  bool enabled = false;
  std::string label;
  int64_t start = 0;
  int64_t read_mark = 0, parse_mark = 0, db_mark = 0;
  bool has_read = false, has_parse = false, has_db = false;
  uint64_t bytes = 0;
  uint64_t items = 0;
  std::string note;
};

}  // namespace catalog::content

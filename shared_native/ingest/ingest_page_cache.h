#pragma once
// A page cache sized for one bulk ingest, the connection's own size restored
// when the ingest ends (however it ends).
//
// The connection's everyday cache (about 10 MB) is right for reads but far
// smaller than the unique index of a large catalogue: once the index outgrows
// it, every insert reads, decrypts and re-encrypts index pages it evicted a
// moment ago, and the ingest time grows with the square of its size. The
// cache only takes memory for pages actually touched, so a small ingest pays
// nothing for the larger bound.

#include <sqlite3.h>

#include <cstdint>

namespace catalog::content {

class IngestPageCache {
 public:
  // The bound while the ingest runs, in KiB (SQLite's negative cache_size):
  // room for the unique index of a million rows beside the pages being
  // written. A quarter of it held the ingest of a million rows half again
  // as long; the memory is handed back when the ingest ends.
  static constexpr int64_t kIngestKib = 256 * 1024;

  explicit IngestPageCache(sqlite3* db);
  ~IngestPageCache();
  IngestPageCache(const IngestPageCache&) = delete;
  IngestPageCache& operator=(const IngestPageCache&) = delete;

 private:
  sqlite3* db_;
  int64_t previous_ = 0;  // cache_size as the connection had it (pages, or -KiB)
  bool changed_ = false;
};

}  // namespace catalog::content

#pragma once
// A small pool of reader connections on one content database file, for
// reads that must not queue behind the store's lock (an ingest holds it for
// its whole transaction). Each connection is keyed like the store's own
// (crypto/database_key.h), waits up to 5 s for a busy file and is made
// query-only, so nothing written through it can reach the catalogue.
//
// Connections open lazily, one per concurrent reader, and at most
// `max_idle` are kept between calls; a file that cannot be opened gives a
// null connection for that call (the reads answer their empty result) and
// is tried again next time. The file must already exist: the pool never
// creates it.
//
// Thread-safe: `with` may be called from any number of threads; each call
// has its connection to itself. The pool must outlive its calls.

#include <sqlite3.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace catalog::content {

class ReadConnections {
 public:
  explicit ReadConnections(std::string db_path, size_t max_idle = 8);
  ~ReadConnections();
  ReadConnections(const ReadConnections&) = delete;
  ReadConnections& operator=(const ReadConnections&) = delete;

  // Runs `work(sqlite3*)` on a connection of its own (null when none could
  // be opened) and returns what it returns.
  template <typename Work>
  auto with(Work&& work) {
    Lease lease(*this);
    return std::forward<Work>(work)(lease.db);
  }

 private:
  struct Lease {
    explicit Lease(ReadConnections& pool) : pool(pool), db(pool.acquire()) {}
    ~Lease() { pool.release(db); }
    ReadConnections& pool;
    sqlite3* db;
  };
  sqlite3* acquire();
  void release(sqlite3* db);
  sqlite3* open_one() const;

  const std::string db_path_;
  const size_t max_idle_;
  std::mutex mutex_;
  std::vector<sqlite3*> idle_;
};

}  // namespace catalog::content

// guide_batch_bench DB CHANNELS: get_batch for the first CHANNELS guide
// channels over the next 24 hours (answered from the database: the caches
// are emptied before each run), best of 5; also writes the same SQL for the
// sqlite3 shell to DB.sql. The database is keyed (the bench's key), as the
// import left it.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "ingest/bench_key.h"
#include "epg/epg_store.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: guide_batch_bench DB CHANNELS\n");
    return 2;
  }
  if (bench::table().catalog_set_encryption_key(bench::kDatabaseKey, sizeof bench::kDatabaseKey) != 0) return 1;
  auto* store = static_cast<catalog::epg::EpgStore*>(bench::table().catalog_epg_open(argv[1]));
  if (!store) return 1;
  std::vector<std::string> ids = store->list_channel_ids();
  ids.resize(std::min<size_t>(ids.size(), std::stoul(argv[2])));
  const int64_t from = catalog::epg::unix_now();
  const int64_t to = from + 86400;
  size_t bytes = 0;
  const double seconds = bench::best_of(5, [&] {
    store->invalidate_query_caches();
    bytes = store->get_batch(ids, from, to).size();
  });

  std::ofstream sql(std::string(argv[1]) + ".sql");
  for (size_t begin = 0; begin < ids.size(); begin += 898) {
    sql << "SELECT DISTINCT epgChannelId, startSec, endSec, title, description FROM events WHERE epgChannelId IN (";
    for (size_t i = begin; i < std::min(ids.size(), begin + 898); ++i) sql << (i == begin ? "'" : ",'") << ids[i] << "'";
    sql << ") AND endSec >= " << from << " AND startSec <= " << to << " ORDER BY epgChannelId, startSec;\n";
  }
  bench::table().catalog_epg_close(store);
  std::printf("batch_seconds=%.4f batch_channels=%zu batch_bytes=%zu\n", seconds, ids.size(), bytes);
  return 0;
}

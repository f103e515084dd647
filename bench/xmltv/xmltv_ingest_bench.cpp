// xmltv_ingest_bench GUIDE DB: streams GUIDE (plain or gzip) into a fresh
// guide database through table slot 67 and prints the time, programmes per
// second and peak RSS. The database is keyed, as users' guides are, so the
// import pays for the cipher.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "ingest/bench_key.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: xmltv_ingest_bench GUIDE DB\n");
    return 2;
  }
  std::filesystem::remove(argv[2]);
  if (bench::table().catalog_set_encryption_key(bench::kDatabaseKey, sizeof bench::kDatabaseKey) != 0) {
    std::fprintf(stderr, "the database key was refused\n");
    return 1;
  }
  void* store = bench::table().catalog_epg_open(argv[2]);
  if (!store) return 1;
  int32_t rc = 0;
  const double seconds = bench::best_of(1, [&] { rc = bench::table().catalog_epg_ingest_xmltv_file(store, argv[1], 0, 0, std::getenv("BENCH_MERGE") == nullptr); });
  if (rc != 0) {
    std::fprintf(stderr, "ingest failed: %s\n", bench::table().zenthra_get_last_error());
    return 1;
  }
  char* meta = bench::table().catalog_epg_get_meta(store);
  long long programmes = 0;
  if (const char* at = meta ? std::strstr(meta, "\"programme_count\":") : nullptr) programmes = std::atoll(at + 18);
  bench::table().zenthra_free_string(meta);
  bench::table().catalog_epg_close(store);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("ingest_seconds=%.3f programmes=%lld programmes_per_second=%.0f rss_mb=%ld\n", seconds, programmes,
              programmes / seconds, usage.ru_maxrss / 1024);
  return 0;
}

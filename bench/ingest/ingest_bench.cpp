// ingest_bench MODE FILE [DB]: one measurement per process, so that the peak
// RSS printed belongs to that measurement alone.
//   m3u FILE DB      slot 89 (M3U file ingest) into a fresh content database
//   vod-stream FILE DB  slot 102 (streaming Xtream VOD file ingest)
//   vod-dom FILE DB  the file read whole, then slot 95 (DOM ingest)
//   simdjson FILE    simdjson's bare DOM parse of the file read whole
// The databases are opened with a key set, as the program opens users' ones.
// Prints: seconds=<s> rows=<n> peak_rss_kb=<kb>
#include <simdjson.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <string>

#include "../bench_support.h"
#include "bench_key.h"

namespace {
long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The row count through the table's raw query (its JSON answer's number).
long long count_rows(const VykApi& api, void* store, const char* table) {
  char* json = api.catalog_content_execute_query(store, (std::string("SELECT count(*) AS n FROM ") + table).c_str());
  long long rows = -1;
  if (json) {
    const char* digits = std::strpbrk(json, "0123456789");
    if (digits) rows = std::atoll(digits);
    api.zenthra_free_string(json);
  }
  return rows;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ingest_bench MODE FILE [DB]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const char* file = argv[2];
  if (mode == "simdjson") {
    const std::string text = bench::slurp(file);
    size_t items = 0;
    simdjson::dom::parser parser;  // reused across runs, as a real reader keeps it
    const double seconds = bench::best_of(3, [&] {
      simdjson::dom::array list;
      if (parser.parse(text.data(), text.size()).get_array().get(list) != simdjson::SUCCESS) std::exit(1);
      items = list.size();
    });
    std::printf("seconds=%.4f rows=%zu peak_rss_kb=%ld\n", seconds, items, peak_rss_kb());
    return 0;
  }
  if (argc != 4) return 2;
  const VykApi& api = bench::table();
  // Users' databases are encrypted: the ingest pays for the cipher as theirs does.
  if (api.catalog_set_encryption_key(bench::kDatabaseKey, sizeof bench::kDatabaseKey) != 0) {
    std::fprintf(stderr, "the database key was refused\n");
    return 1;
  }
  void* store = api.catalog_content_open(argv[3]);
  if (!store) return 1;
  const int64_t provider = api.catalog_content_create_or_get_provider(store, "bench", "m3u", "", "", "");
  const auto start = std::chrono::steady_clock::now();
  const char* table = "channels";
  if (mode == "m3u") {
    api.catalog_content_ingest_m3u_from_file(store, provider, file);
  } else if (mode == "vod-stream") {
    table = "vod";
    api.catalog_content_ingest_xtream_vod_from_file(store, provider, file);
  } else if (mode == "vod-dom") {
    table = "vod";
    const std::string text = bench::slurp(file);
    api.catalog_content_ingest_xtream_vod(store, provider, text.data(), static_cast<int32_t>(text.size()));
  } else {
    return 2;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const char* error = api.zenthra_get_last_error();
  if (error && *error) std::fprintf(stderr, "ingest error: %s\n", error);
  std::printf("seconds=%.4f rows=%lld peak_rss_kb=%ld\n", seconds, count_rows(api, store, table), peak_rss_kb());
  api.catalog_content_close(store);
  return 0;
}

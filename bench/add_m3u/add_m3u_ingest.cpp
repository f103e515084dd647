// The core's URL ingest (table slot 90) of one playlist into a fresh content
// database opened with a key, as users' databases are: the peer of the
// add-M3U form's Save. Usage: add_m3u_ingest <playlist url> <database path>.
// Prints: seconds=<s> rows=<channels stored>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "../bench_support.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: add_m3u_ingest <playlist url> <database>\n");
    return 2;
  }
  const VykApi& api = bench::table();
  const uint8_t key[32] = {0x5a, 0x17, 0xc3, 0x08, 0x9e, 0x44, 0x21, 0xd0, 0x6b, 0x3f, 0x92, 0x7e, 0x15, 0xa8, 0x0c, 0xf1,
                           0x33, 0x6d, 0xe2, 0x58, 0x04, 0xbb, 0x71, 0x9a, 0x2e, 0xc6, 0x4f, 0x83, 0x1d, 0x60, 0xf7, 0x29};
  if (api.catalog_set_encryption_key(key, sizeof key) != 0) return 1;
  void* store = api.catalog_content_open(argv[2]);
  if (!store) return 1;
  const int64_t provider = api.catalog_content_create_or_get_provider(store, "bench", "m3u", "", "", "");
  const auto start = std::chrono::steady_clock::now();
  api.catalog_content_ingest_m3u_from_url(store, provider, argv[1]);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const char* error = api.zenthra_get_last_error();
  if (error && *error) std::fprintf(stderr, "ingest error: %s\n", error);
  long long rows = -1;
  if (char* json = api.catalog_content_execute_query(store, "SELECT count(*) AS n FROM channels")) {
    if (const char* digits = std::strpbrk(json, "0123456789")) rows = std::atoll(digits);
    api.zenthra_free_string(json);
  }
  std::printf("seconds=%.4f rows=%lld\n", seconds, rows);
  api.catalog_content_close(store);
  return 0;
}

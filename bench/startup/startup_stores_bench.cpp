// startup_stores_bench MODE KEYFILE ...: the databases of a window, with the
// window's key, without the program around them.
//   seed KEYFILE CONTENT_DB PLAYLIST   adds an M3U provider with the playlist's channels
//        and prints the channel count
//   open KEYFILE CONTENT EPG HISTORY SETTINGS HTTP_DB HTTP_DIR
//        opens the same stores the start-up opens and prints
//        done_epoch_ms=<wall-clock ms when all were open> open_ms=<ms the opens took>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_support.h"

namespace {

std::vector<uint8_t> read_key(const char* path) {
  const std::string bytes = bench::slurp(path);
  if (bytes.size() != 32) {
    std::fprintf(stderr, "the key file does not hold a 32-byte key\n");
    std::exit(1);
  }
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

long long epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const VykApi& api = bench::table();
  std::vector<uint8_t> key = read_key(argv[2]);
  if (api.catalog_set_encryption_key(key.data(), key.size()) != 0) return 1;
  std::fill(key.begin(), key.end(), 0);

  if (mode == "seed" && argc == 5) {
    void* content = api.catalog_content_open(argv[3]);
    if (!content) return 1;
    const int64_t provider = api.catalog_content_create_or_get_provider(content, "bench", "m3u", "", "", "");
    api.catalog_content_ingest_m3u_from_file(content, provider, argv[4]);
    char* rows = api.catalog_content_execute_query(content, "SELECT count(*) AS n FROM channels");
    std::printf("seeded %s\n", rows ? rows : "nothing");
    if (rows) api.zenthra_free_string(rows);
    api.catalog_content_close(content);
    return 0;
  }
  if (mode == "open" && argc == 9) {
    const auto start = std::chrono::steady_clock::now();
    void* content = api.catalog_content_open(argv[3]);
    void* epg = api.catalog_epg_open(argv[4]);
    void* history = api.catalog_history_open(argv[5]);
    void* settings = api.catalog_settings_open(argv[6]);
    void* cache = api.catalog_http_cache_open(argv[7], argv[8]);
    const long long done = epoch_ms();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!content || !epg || !history || !settings || !cache) return 1;
    std::printf("done_epoch_ms=%lld open_ms=%.1f\n", done, ms);
    return 0;
  }
  return 2;
}

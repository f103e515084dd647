// m3u_parse_bench FILE: times the table's playlist parser on FILE and a
// memchr line count of the same bytes (the floor), best of 5 each, and prints
//   parse_seconds=<s> lines_seconds=<s> channels=<n>
#include <cstring>
#include <string>

#include "../bench_support.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: m3u_parse_bench FILE\n");
    return 2;
  }
  const VykApi& api = bench::table();
  const std::string text = bench::slurp(argv[1]);
  char* json = nullptr;
  const double parse = bench::best_of(5, [&] {
    api.zenthra_free_string(json);
    json = api.zenthra_parse_m3u(text.data(), static_cast<int32_t>(text.size()), nullptr);
    if (!json) std::exit(1);
  });
  const char* count = std::strstr(json, "\"total_count\":");
  const size_t channels = count ? std::strtoull(count + 14, nullptr, 10) : 0;
  api.zenthra_free_string(json);
  size_t lines = 0;
  const double count_lines = bench::best_of(5, [&] {
    lines = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p)))) {
      ++lines;
      ++p;
    }
  });
  std::printf("parse_seconds=%.4f lines_seconds=%.4f channels=%zu lines=%zu\n", parse, count_lines, channels, lines);
  return 0;
}

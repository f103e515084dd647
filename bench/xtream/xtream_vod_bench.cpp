// xtream_vod_bench FILE: times the table's VOD list parser on FILE and
// simdjson's bare DOM parse of the same text (the floor), best of 5 each:
//   parse_seconds=<s> simdjson_seconds=<s> streams=<n>
#include <simdjson.h>

#include <string>

#include "../bench_support.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xtream_vod_bench FILE\n");
    return 2;
  }
  const VykApi& api = bench::table();
  const std::string text = bench::slurp(argv[1]);
  const double parse = bench::best_of(5, [&] {
    char* json = api.zenthra_parse_xtream_vod_streams(text.data(), static_cast<int32_t>(text.size()));
    if (!json) std::exit(1);
    api.zenthra_free_string(json);
  });
  size_t streams = 0;
  // One parser for every run, as a real reader keeps it: its buffers are
  // allocated once, not on each parse.
  simdjson::dom::parser parser;
  const double bare = bench::best_of(5, [&] {
    simdjson::dom::array list;
    if (parser.parse(text.data(), text.size()).get_array().get(list) != simdjson::SUCCESS) std::exit(1);
    streams = list.size();
  });
  std::printf("parse_seconds=%.4f simdjson_seconds=%.4f streams=%zu\n", parse, bare, streams);
  return 0;
}

// xmltv_parse_bench GUIDE: the guide import's reading alone -- the file
// streamed (gzip inflated) through the streaming parser with no time window,
// its records taken in the import's batches and dropped -- with no database.
// The same work as a peer parser's, so the two times compare.
// Prints: parse_seconds=<s> programmes=<n> rss_mb=<m>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "ingest/file_stream.h"
#include "xmltv/stream_parser.h"

namespace {
struct Reading {
  catalog::xmltv::XmltvStreamParser parser;
  uint64_t programmes = 0;
};

void on_chunk(const char* data, uint64_t length, void* context) {
  auto& reading = *static_cast<Reading*>(context);
  reading.parser.feed(std::string_view(data, length));
  // The import's batch size: its flush takes the records at this count.
  if (reading.parser.pending_programmes.size() > 5000 || reading.parser.channel_list.size() > 1000) {
    reading.programmes += reading.parser.pending_programmes.size();
    reading.parser.pending_programmes.clear();
    reading.parser.pending_bytes = 0;
    reading.parser.channel_list.clear();
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xmltv_parse_bench GUIDE\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  Reading reading;
  reading.parser.collect_document = false;
  catalog::ingest::stream_file_with_limit(argv[1], on_chunk, &reading, 0);
  reading.parser.finish();
  reading.programmes += reading.parser.pending_programmes.size();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("parse_seconds=%.3f programmes=%llu rss_mb=%ld\n", seconds,
              static_cast<unsigned long long>(reading.programmes), usage.ru_maxrss / 1024);
  return 0;
}

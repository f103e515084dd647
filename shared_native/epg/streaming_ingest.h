#pragma once
// The chunk callback of the streamed guide import: feeds the parser and
// flushes its pending records once more than `flush_threshold` programmes,
// more than `flush_bytes` of their text or more than 1,000 channel entries
// have gathered. Runs on the importing thread; the writing runs there too
// or, given a writer, on the writer's thread.

#include <cstdint>
#include <functional>

#include "epg/epg_store.h"
#include "xmltv/stream_parser.h"

namespace catalog::epg {

class ProgrammeWriter;

struct StreamingIngestContext {
  EpgStore* store = nullptr;
  xmltv::XmltvStreamParser* parser = nullptr;
  // When set, takes each flush's records and writes them on its own thread;
  // otherwise the callback writes them itself.
  ProgrammeWriter* writer = nullptr;
  // When set, hears the bytes fed to the parser so far after each chunk.
  std::function<void(uint64_t)> on_fed{};
  uint64_t fed = 0;
};

void on_xmltv_chunk(const char* data, uint64_t length, void* context);

}  // namespace catalog::epg

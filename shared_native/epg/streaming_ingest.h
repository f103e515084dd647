#pragma once
// The chunk callback of the streamed guide import: feeds the parser and
// writes its pending records out once more than `flush_threshold`
// programmes, more than `flush_bytes` of their text or more than 1,000
// channel entries have gathered. Runs on the importing thread.

#include <cstdint>

#include "epg/epg_store.h"
#include "xmltv/stream_parser.h"

namespace catalog::epg {

struct StreamingIngestContext {
  EpgStore* store = nullptr;
  xmltv::XmltvStreamParser* parser = nullptr;
};

void on_xmltv_chunk(const char* data, uint64_t length, void* context);

}  // namespace catalog::epg

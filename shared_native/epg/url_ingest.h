#pragma once
// Importing a guide from a URL: the answer (2xx only) is written to a
// private temporary file beside the guide database and streamed from there
// like a guide file, so gzip guides are inflated and large guides are
// written in batches. The temporary file is removed on every path.
// Throws std::runtime_error; URLs in error texts are masked.

#include <cstdint>
#include <string>

#include "epg/epg_store.h"

namespace catalog::epg {

void ingest_xmltv_url(EpgStore& store, const std::string& url, int32_t hours_before, int32_t hours_after, bool clear);

}  // namespace catalog::epg

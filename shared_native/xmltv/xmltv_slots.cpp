// Table functions of the XMLTV readers: argument checks and conversions onto
// the document reader and the streaming parser.
#include <cstring>
#include <string_view>

#include "frame/last_error.h"
#include "ingest/file_stream.h"
#include "ingest/ingest_limits.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"
#include "xmltv/document_reader.h"
#include "xmltv/stream_parser.h"

using catalog::xmltv::XmltvStreamParser;
using vyk::api::copy_to_c_string;
using vyk::api::reporting;
using vyk::api::set_last_error;

namespace {

// A negative length means zero-terminated text. The pointer must not be null, so callers check it
// first.
std::string_view measured(const char* data, int32_t len) {
  return len < 0 ? std::string_view(data) : std::string_view(data, static_cast<size_t>(len));
}

// Shared by both document functions: a null filter is passed on as an empty one, and the
// unfiltered function adds 0 for both bounds.
char* read_document(const char* data, int32_t len, const char* filter, int64_t start, int64_t end) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!data) {
      set_last_error("Input data is null");
      return nullptr;
    }
    return copy_to_c_string(catalog::xmltv::parse_xmltv(measured(data, len), filter ? filter : "", start, end));
  });
}

// Valid only for a pointer that zenthra_xmltv_parser_create returned, as the cast checks nothing.
XmltvStreamParser* as_parser(void* parser) { return static_cast<XmltvStreamParser*>(parser); }

}  // namespace

extern "C" char* zenthra_parse_xmltv(const char* data, int32_t len) { return read_document(data, len, nullptr, 0, 0); }

extern "C" char* zenthra_parse_xmltv_filtered(const char* data, int32_t len, const char* channel_filter, int64_t start,
                                              int64_t end) {
  return read_document(data, len, channel_filter, start, end);
}

extern "C" void* zenthra_xmltv_parser_create(vyk_xmltv_document_cb on_document, void* user_data) {
  return reporting<void*>(nullptr, [&]() -> void* {
    if (!on_document) {
      set_last_error("Callback is null");
      return nullptr;
    }
    // The caller owns the parser from here on and must hand it to zenthra_xmltv_parser_destroy;
    // finishing does not free it.
    auto* parser = new XmltvStreamParser(on_document, user_data);
    // Space set aside before the first feed to save early reallocations. These are not limits, and
    // the strings and the list can grow beyond them.
    parser->text.reserve(262144);
    parser->scratch.reserve(16384);
    parser->pending_programmes.reserve(5000);
    return parser;
  });
}

extern "C" int32_t zenthra_xmltv_parser_feed(void* parser, const char* data, int32_t len) {
  return reporting<int32_t>(1, [&]() -> int32_t {
    if (!parser) {
      set_last_error("Parser is null");
      return 1;
    }
    if (!data) {
      set_last_error("Data is null");
      return 1;
    }
    const std::string_view chunk = measured(data, len);
    // Returns 1 without setting an error, unlike the null checks above. Null data is reported as
    // such even when the length is 0.
    if (chunk.empty()) return 1;
    as_parser(parser)->feed(chunk);
    return 0;
  });
}

extern "C" int32_t zenthra_xmltv_parser_finish(void* parser) {
  return reporting<int32_t>(1, [&]() -> int32_t {
    if (!parser) {
      set_last_error("Parser is null");
      return 1;
    }
    // The parser's own answer is passed through unchanged, so a 1 can also come from there and not
    // just from the null check.
    return as_parser(parser)->finish();
  });
}

extern "C" void zenthra_xmltv_parser_destroy(void* parser) {
  // Null is accepted, as deleting a null pointer does nothing.
  vyk::api::quiet_void([&] { delete as_parser(parser); });
}

extern "C" int32_t zenthra_parse_xmltv_file(const char* path, vyk_xmltv_chunk_cb on_chunk, void* user_data) {
  return reporting<int32_t>(1, [&]() -> int32_t {
    if (!path) {
      set_last_error("File path is null");
      return 1;
    }
    // Checked before the file is touched, so a missing callback is reported even when the path is
    // wrong too.
    if (!on_chunk) {
      set_last_error("Callback is null");
      return 1;
    }
    // The result starts at 0 and is read once streaming has returned. The sink lives on this stack
    // frame, so it must not be used after that.
    catalog::ingest::CChunkSink sink{on_chunk, user_data, 0};
    catalog::ingest::stream_file_with_limit(path, catalog::ingest::forward_to_c_sink, &sink,
                                           catalog::ingest::max_ingest_bytes(catalog::ingest::kDefaultGuideLimit));
    return sink.result;
  });
}

#pragma once
// Handing provider files to a consumer in pieces, inflating gzip files on the
// fly, and reading files whole.
//
// stream_file calls `callback` on the calling thread with the file's content
// (or, for a file that starts 1F 8B, its inflated content) in order, in
// pieces of at most 65,536 bytes that are valid only during the call. A gzip
// file is read and inflated by one producer thread that is always joined
// before stream_file returns or throws; at most 8 inflated pieces wait for
// the consumer, so memory stays bounded whatever the file size.
//
// Errors are std::runtime_error: "Cannot open file: <path>", the limit error
// of ingest_limits.h (the piece that crosses the limit is not delivered), the
// inflater's errors (a corrupt or truncated gzip file is an error, raised
// after the pieces before the fault were delivered), and whatever the
// callback throws, passed on unchanged after the producer has stopped.

#include <cstdint>
#include <string>

#include "frame/vyk_types.h"
#include "ingest/gzip_inflater.h"

namespace catalog::ingest {

inline constexpr size_t kReadChunkBytes = 65536;
inline constexpr size_t kQueuedChunks = 8;

// Streams with the limit of max_ingest_bytes() (the catalogue sources' limit).
void stream_file(const std::string& path, ChunkCallback callback, void* context);
// Streams with an explicit limit (0: none).
void stream_file_with_limit(const std::string& path, ChunkCallback callback, void* context, uint64_t limit);

// The whole content (inflated for gzip), capped by max_in_memory_bytes().
std::string read_file(const std::string& path);

// A chunk callback whose context is a std::string: appends the piece.
void append_chunk(const char* data, uint64_t size, void* text);

// Streams a file to a C callback; the last non-zero answer of the callback
// is kept in `result` (a non-zero answer does not stop the stream).
struct CChunkSink {
  vyk_xmltv_chunk_cb callback = nullptr;
  void* user_data = nullptr;
  int32_t result = 0;
};
void forward_to_c_sink(const char* data, uint64_t size, void* sink);

}  // namespace catalog::ingest

#pragma once
// Recognising and inflating gzip data (zlib, gzip wrapper only).
//
// A GzipInflater is one inflation in progress, owned by the function that
// sets it up and used by one thread at a time. Concatenated gzip members are
// read one after another, as gzip -d reads them; bytes after the last member
// that do not start another member are ignored.
//
// Errors are std::runtime_error: "Failed to initialize gzip decompression"
// from setup(), "Gzip decompression failed: " with zlib's message (or
// "unknown error", which is what a truncated stream gives) from feed() and
// inflate_all().

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace catalog::ingest {

// The sink of feed(): one piece of inflated output, valid during the call.
using ChunkCallback = void (*)(const char* data, uint64_t size, void* context);

inline constexpr size_t kInflateBufferBytes = 65536;

// At least two bytes, starting 1F 8B.
bool is_gzip_data(const void* data, size_t size);
// The file opens for reading and starts 1F 8B. Never throws.
bool is_gzip_file(const std::string& path);

class GzipInflater {
 public:
  GzipInflater() = default;
  ~GzipInflater() { release(); }
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  void setup();

  // Continues the stream with `length` bytes; every piece of output (at most
  // kInflateBufferBytes) goes to `sink` (may be null). `finish` marks the last
  // input: the stream is then flushed, and a stream that is not complete
  // raises the truncation error.
  void feed(const unsigned char* input, uint32_t length, ChunkCallback sink, void* context, bool finish);

  // Inflates a whole buffer. More than `limit` inflated bytes (0: no limit)
  // raises `limit_error`.
  std::vector<char> inflate_all(const unsigned char* input, size_t length, uint64_t limit = 0,
                                const char* limit_error = nullptr);

  // Ends the zlib stream and frees the output buffer; safe to repeat.
  void release();

 private:
  [[noreturn]] void fail();
  int run_inflate(int flush);
  // After a member ends: starts the next one when the remaining input begins
  // with the gzip signature; false when the rest is to be ignored.
  bool start_next_member(bool finish);

  z_stream stream_{};
  bool set_up_ = false;
  bool stream_open_ = false;
  bool member_ended_ = false;
  bool ignore_rest_ = false;
  // A lone 1F at the end of one feed() that may open the next member.
  bool held_signature_byte_ = false;
  std::vector<char> output_;
};

}  // namespace catalog::ingest

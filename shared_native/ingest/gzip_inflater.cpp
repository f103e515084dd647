/*
 * Recognises gzip data by its first two bytes and inflates it with zlib, either whole into a
 * vector or piece by piece into a callback. setup() opens the zlib stream and must come before
 * feed() or inflate_all(); release(), which the destructor also calls, closes it. Between calls,
 * feed() remembers whether a member has ended, whether a lone 1F is waiting and whether the rest
 * is to be ignored. setup() does not clear these flags, so each input needs its own inflater.
 */
#include "ingest/gzip_inflater.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "frame/logger.h"
#include "ingest/ingest_errors.h"
#include "ingest/xmltv_timing.h"

namespace catalog::ingest {

namespace {
constexpr unsigned char kSignature0 = 0x1F;
constexpr unsigned char kSignature1 = 0x8B;
// 15 is zlib's largest window; adding 16 makes it accept the gzip wrapper only.
constexpr int kGzipWindowBits = 15 + 16;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
}  // namespace

bool is_gzip_data(const void* data, size_t size) {
  if (!data || size < 2) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  return bytes[0] == kSignature0 && bytes[1] == kSignature1;
}

bool is_gzip_file(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  unsigned char head[2];
  return std::fread(head, 1, 2, file.get()) == 2 && is_gzip_data(head, 2);
}

void GzipInflater::setup() {
  // Null allocator fields tell zlib to use its default allocator.
  std::memset(&stream_, 0, sizeof stream_);
  set_up_ = true;
  if (inflateInit2(&stream_, kGzipWindowBits) != Z_OK) {
    throw std::runtime_error("Failed to initialize gzip decompression");
  }
  // Set only after success, so release() does not end a stream that never opened.
  stream_open_ = true;
}

void GzipInflater::release() {
  if (set_up_ && stream_open_) inflateEnd(&stream_);
  stream_open_ = false;
  // The swap gives the memory back, where clear() would keep the capacity.
  std::vector<char>().swap(output_);
}

void GzipInflater::fail() {
  throw DataError(std::string("Gzip decompression failed: ") + (stream_.msg ? stream_.msg : "unknown error"));
}

// Adds the time spent in zlib to the active timing, if there is one; otherwise the clock is not
// read.
int GzipInflater::run_inflate(int flush) {
  XmltvTiming* timing = active_xmltv_timing();
  if (!timing) return inflate(&stream_, flush);
  const int64_t started = log::steady_now_ns();
  const int result = inflate(&stream_, flush);
  timing->inflate += log::steady_now_ns() - started;
  return result;
}

bool GzipInflater::start_next_member(bool finish) {
  // The previous feed() ended in 1F. If this input starts with 8B, the two bytes open a member;
  // anything else is trailing data.
  if (held_signature_byte_) {
    if (stream_.avail_in == 0) return false;  // still undecided; wait for more input
    held_signature_byte_ = false;
    if (*stream_.next_in != kSignature1) {
      ignore_rest_ = true;
      return false;
    }
    inflateReset(&stream_);
    // Hand zlib the held first byte, then the input that follows it.
    unsigned char first = kSignature0;
    Bytef* rest = stream_.next_in;
    const uInt rest_size = stream_.avail_in;
    stream_.next_in = &first;
    stream_.avail_in = 1;
    // A single header byte yields no output, so there is no room to offer, but zlib rejects a null
    // next_out.
    unsigned char none[1];
    stream_.next_out = none;
    stream_.avail_out = 0;
    const int result = inflate(&stream_, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_BUF_ERROR) fail();
    // next_in must leave the local byte before this function returns.
    stream_.next_in = rest;
    stream_.avail_in = rest_size;
    member_ended_ = false;
    return true;
  }
  if (stream_.avail_in == 0) return false;
  if (stream_.avail_in == 1) {
    // More input may still complete the signature, so the byte is held and marked as consumed. On
    // the last input, a lone 1F is just a trailing byte.
    if (*stream_.next_in == kSignature0 && !finish) {
      held_signature_byte_ = true;
      stream_.avail_in = 0;
    } else {
      ignore_rest_ = true;
    }
    return false;
  }
  if (!is_gzip_data(stream_.next_in, stream_.avail_in)) {
    ignore_rest_ = true;
    return false;
  }
  inflateReset(&stream_);
  member_ended_ = false;
  return true;
}

void GzipInflater::feed(const unsigned char* input, uint32_t length, ChunkCallback sink, void* context,
                        bool finish) {
  if (output_.size() != kInflateBufferBytes) output_.resize(kInflateBufferBytes);
  if (ignore_rest_) return;
  stream_.next_in = const_cast<Bytef*>(input);
  stream_.avail_in = length;
  // The held byte is settled before the loop, so a final feed() without bytes after a lone 1F ends
  // quietly.
  if (held_signature_byte_ && !start_next_member(finish)) return;
  // On the last input the loop outlives the bytes: it ends when no further member starts, or in
  // fail() when a member is incomplete. Without finish, output still inside zlib comes with a
  // later feed().
  while (stream_.avail_in > 0 || finish) {
    if (member_ended_ && !start_next_member(finish)) return;
    stream_.next_out = reinterpret_cast<Bytef*>(output_.data());
    stream_.avail_out = static_cast<uInt>(output_.size());
    const int result = run_inflate(finish && stream_.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
    // Under Z_FINISH zlib also answers Z_BUF_ERROR when the output buffer
    // filled up; only a stop with room left is a truncated stream.
    if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && stream_.avail_out == 0)) fail();
    const size_t produced = output_.size() - stream_.avail_out;
    if (produced > 0 && sink) deliver_timed(sink, output_.data(), produced, context);
    if (result == Z_STREAM_END) member_ended_ = true;
  }
}

std::vector<char> GzipInflater::inflate_all(const unsigned char* input, size_t length, uint64_t limit,
                                            const char* limit_error) {
  // avail_in is a uInt, so a longer size would be cut short by the cast below.
  if (length > std::numeric_limits<uInt>::max()) throw std::length_error("Gzip input too large");
  std::vector<char> out;
  size_t produced = 0;
  stream_.next_in = const_cast<Bytef*>(input);
  stream_.avail_in = static_cast<uInt>(length);
  for (;;) {
    // Grows only when full, so zlib always gets some room. 200,000 bytes take four steps, to
    // 262,144, and are trimmed at the end.
    if (produced == out.size()) out.resize(out.size() + kInflateBufferBytes);
    stream_.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream_.avail_out = static_cast<uInt>(out.size() - produced);
    const uInt offered = stream_.avail_out;
    const int result = inflate(&stream_, Z_FINISH);
    produced += offered - stream_.avail_out;
    // Checked after every step, so the output passes the limit by at most one buffer of 65,536
    // bytes.
    if (limit != 0 && produced > limit) throw SizeLimitError(limit_error ? limit_error : "Inflated data too large");
    if (result == Z_STREAM_END) {
      // A member that follows directly continues in the same vector; any other bytes are ignored.
      if (!is_gzip_data(stream_.next_in, stream_.avail_in)) break;
      inflateReset(&stream_);
      continue;
    }
    if (result != Z_OK && result != Z_BUF_ERROR) fail();
    // Stopping with output room left means the input ended inside a member.
    if (stream_.avail_out != 0) fail();
  }
  out.resize(produced);
  return out;
}

}  // namespace catalog::ingest

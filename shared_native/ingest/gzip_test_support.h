#pragma once
// Test helpers: gzip members made with zlib, files in a temporary folder.

#include <zlib.h>

#include "support/test_files.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace gzip_test {

inline std::string gzip(const std::string& plain) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&stream, plain.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Text that compresses poorly enough to span several 64 KiB pieces.
inline std::string noisy_text(size_t size, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::string text(size, ' ');
  for (char& c : text) c = static_cast<char>('a' + random() % 26);
  return text;
}

// A temporary folder (removed at scope end) with a file writer.
class TempFolder {
 public:
  TempFolder() : dir_("ingest") {}
  std::string write(const std::string& name, const std::string& content) const {
    const std::string file = dir_.file(name);
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  std::string path(const std::string& name) const { return dir_.file(name); }

 private:
  testing_support::ScopedTempDir dir_;
};

}  // namespace gzip_test

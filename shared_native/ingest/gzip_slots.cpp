// Table functions of gzip testing, in-memory inflation and whole-file reading.
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"
#include "ingest/file_stream.h"
#include "ingest/gzip_inflater.h"
#include "ingest/ingest_limits.h"

using namespace catalog::ingest;

namespace {
// A negative length measures up to the first NUL, so binary data needs its real length.
size_t measured(const char* data, int32_t len) { return len < 0 ? std::strlen(data) : static_cast<size_t>(len); }

// malloc'd copy with a NUL; null (and no error text) when allocation fails.
char* heap_copy(const char* data, size_t size) {
  char* out = static_cast<char*>(std::malloc(size + 1));
  if (!out) return nullptr;
  // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
  if (size) std::memcpy(out, data, size);
  out[size] = '\0';
  return out;
}
}  // namespace

extern "C" bool zenthra_is_gzip(const char* data, int32_t len) {
  if (!data) return false;
  return is_gzip_data(data, measured(data, len));
}

extern "C" bool zenthra_is_gzip_file(const char* path) {
  // Tested first, because a std::string cannot be built from null.
  if (!path) return false;
  return vyk::api::quiet(false, [&] { return is_gzip_file(path); });
}

extern "C" char* zenthra_gunzip(const char* data, int32_t len) {
  return vyk::api::reporting<char*>(nullptr, [&]() -> char* {
    if (!data) throw std::runtime_error("Input data is null");
    const size_t size = measured(data, len);
    // Data without the signature is copied as it is; the limit below applies to inflated data
    // only.
    if (!is_gzip_data(data, size)) return heap_copy(data, size);
    GzipInflater inflater;
    inflater.setup();
    const std::vector<char> inflated = inflater.inflate_all(reinterpret_cast<const unsigned char*>(data), size,
                                                            max_in_memory_bytes(),
                                                            "Inflated data exceeds CATALOG_MAX_INGEST_BYTES limit");
    // Frees zlib's state before the copy, while the vector and its copy are both in memory.
    inflater.release();
    return heap_copy(inflated.data(), inflated.size());
  });
}

extern "C" char* zenthra_read_file(const char* path) {
  return vyk::api::reporting<char*>(nullptr, [&]() -> char* {
    if (!path) throw std::runtime_error("File path is null");
    // The string ends with this scope, so the caller gets a heap copy. It carries no length, so a
    // NUL inside the file looks like its end.
    const std::string content = read_file(path);
    return heap_copy(content.data(), content.size());
  });
}

#pragma once
// The two kinds of ingest failure that say something about the provider's
// data rather than about this machine: data that cannot be read as what it
// claims to be (a parse error, a gzip stream that is corrupt or cut short)
// and data beyond the size limit. Both are std::runtime_error, so callers
// that only log a failure need not know them; the sync pipelines tell them
// apart from storage failures to say what went wrong.

#include <stdexcept>
#include <string>

namespace catalog::ingest {

class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SizeLimitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace catalog::ingest

#pragma once
// Follows a push-channel client's frames across reads, to see a close frame
// wherever it starts; payloads are skipped unread, so a client costs a
// frame header of memory whatever it sends. One scanner per connection, one
// thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vp {

class FrameScanner {
 public:
  // True when a close frame begins in these bytes. Once it has answered
  // true the connection is over: later bytes are not scanned.
  bool feed(const unsigned char* data, size_t size);

 private:
  std::basic_string<unsigned char> header_;
  uint64_t skip_ = 0;
  bool closed_ = false;
};

}  // namespace vp

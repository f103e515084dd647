/*
 * Collects a header byte by byte, then skips its payload in bulk; the members hold the position
 * between calls, so reads may split a frame anywhere.
 */
#include "server/websocket_frame_scanner.h"

#include <algorithm>

namespace vp {

bool FrameScanner::feed(const unsigned char* data, size_t size) {
  if (closed_) return false;
  while (size > 0) {
    if (skip_ > 0) {
      size_t n = size_t(std::min<uint64_t>(skip_, size));
      skip_ -= n;
      data += n;
      size -= n;
      continue;
    }
    header_.push_back(*data++);
    --size;
    if (header_.size() < 2) continue;
    if ((header_[0] & 0x0F) == 0x8) {
      closed_ = true;
      return true;
    }
    unsigned length7 = header_[1] & 0x7F;
    // A masked frame with length code 126 needs 2 + 2 + 4 = 8 header bytes before its payload can
    // be skipped.
    size_t needed = 2 + (length7 == 126 ? 2 : length7 == 127 ? 8 : 0) + ((header_[1] & 0x80) ? 4 : 0);
    if (header_.size() < needed) continue;
    uint64_t payload = length7;
    if (length7 >= 126) {
      payload = 0;
      for (size_t i = 2; i < (length7 == 126 ? 4u : 10u); ++i) payload = (payload << 8) | header_[i];
    }
    skip_ = payload;
    header_.clear();
  }
  return false;
}

}  // namespace vp

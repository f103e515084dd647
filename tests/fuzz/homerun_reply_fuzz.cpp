// The tuner's reply reader: never reads past the frame; a reply is
// accepted only as the get/set reply type, with its announced payload
// present and a name item first; an accepted value is no longer than the
// frame.
#include "fuzz_target.h"
#include "homerun/control_packet.h"
#include "homerun/control_reply.h"

#include <vector>

FUZZ_TARGET(homerun_reply) {
  using namespace catalog::homerun;
  // A copy of exactly `size` bytes, so a read past the end is caught.
  std::vector<uint8_t> frame(data, data + size);
  ControlReply reply = parse_reply(frame.data(), frame.size());
  if (reply.success) {
    FUZZ_CHECK(frame.size() >= kHeaderSize + kCrcSize);
    FUZZ_CHECK(((frame[0] << 8) | frame[1]) == kTypeGetSetReply);
    const size_t payload = (size_t(frame[2]) << 8) | frame[3];
    FUZZ_CHECK(frame.size() >= kHeaderSize + payload + kCrcSize);
    FUZZ_CHECK(frame[kHeaderSize] == kTagName);
    FUZZ_CHECK(reply.value.size() <= payload);
    FUZZ_CHECK(reply.error.empty());
  } else {
    FUZZ_CHECK(!reply.error.empty());
  }
  for (size_t offset = 0; offset < frame.size(); offset += 7) {
    size_t length = 0;
    size_t width = 0;
    if (read_item_length(frame.data(), frame.size(), offset, length, width)) {
      FUZZ_CHECK(width == 1 || width == 2);
      FUZZ_CHECK(offset + width <= frame.size());
      FUZZ_CHECK(length <= kMaxItemLength);
    }
  }
}

/*
 * Reads a received frame in a single pass, first the header, then the name item, then the items
 * after it. Each step checks its bounds before touching bytes, so the order of the checks matters.
 * Every failure leaves through failed_reply, which keeps success false and the value empty.
 */
#include "homerun/control_reply.h"

#include "homerun/control_packet.h"

namespace catalog::homerun {

ControlReply failed_reply(std::string error) {
  ControlReply reply;
  reply.error = std::move(error);
  return reply;
}

namespace {

// The text of an item without its terminating NUL.
std::string item_text(const uint8_t* value, size_t length) {
  // Drops one NUL at most; a text sent without one is kept whole.
  if (length > 0 && value[length - 1] == '\0') --length;
  return std::string(reinterpret_cast<const char*>(value), length);
}

}  // namespace

ControlReply parse_reply(const uint8_t* bytes, size_t size) {
  if (size < kHeaderSize + kCrcSize) return failed_reply("Response too short");
  const uint16_t type = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  if (type != kTypeGetSetReply) return failed_reply("Unexpected response type");
  const size_t payload_length = (static_cast<size_t>(bytes[2]) << 8) | bytes[3];
  // A longer buffer passes; bytes after the announced frame are ignored.
  if (size < payload_length + kHeaderSize + kCrcSize) return failed_reply("Incomplete response");
  const size_t payload_end = kHeaderSize + payload_length;
  // The length test comes first, since with an empty payload this index would hold a CRC byte.
  if (payload_length == 0 || bytes[kHeaderSize] != kTagName) return failed_reply("Missing name tag");

  size_t name_length = 0;
  size_t width = 0;
  // Bounded by payload_end rather than size, so CRC bytes cannot be taken for a length or text.
  if (!read_item_length(bytes, payload_end, kHeaderSize + 1, name_length, width) || name_length == 0 ||
      kHeaderSize + 1 + width + name_length > payload_end) {
    return failed_reply("Incomplete response");
  }
  const size_t name_start = kHeaderSize + 1 + width;
  std::string name = item_text(bytes + name_start, name_length);
  if (name.find("ERROR") != std::string::npos) return failed_reply(name);

  ControlReply reply;
  reply.success = true;
  size_t offset = name_start + name_length;
  while (offset < payload_end) {
    const uint8_t tag = bytes[offset];
    size_t length = 0;
    // A damaged item after the name ends the reading but does not undo the success.
    if (!read_item_length(bytes, payload_end, offset + 1, length, width)) break;
    const size_t start = offset + 1 + width;
    if (start + length > payload_end) break;
    if (tag == kTagError) {
      std::string text = item_text(bytes + start, length);
      // A refusal without text gets one here, so its error is not empty.
      return failed_reply(text.empty() ? "Device refused the request" : text);
    }
    if (tag == kTagValue) {
      if (length > 0) reply.value = item_text(bytes + start, length);
      break;
    }
    // Items with other tags are stepped over; tag and length bytes move the offset on even when
    // the length is 0.
    offset = start + length;
  }
  return reply;
}

}  // namespace catalog::homerun

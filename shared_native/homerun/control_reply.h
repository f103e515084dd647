#pragma once
// The answer to one get or set exchange, and the parser that reads it from a
// whole received frame.

#include <cstddef>
#include <cstdint>
#include <string>

namespace catalog::homerun {

struct ControlReply {
  bool success = false;
  std::string value;  // empty unless a value item was read
  std::string error;  // empty unless the exchange failed
};

// Checks, in order: at least 8 bytes ("Response too short"), a get/set reply
// type ("Unexpected response type"), all announced payload bytes present and
// a name item of length 1 or more lying inside them ("Incomplete response"),
// the first item a name item ("Missing name tag"). A name containing "ERROR"
// fails with the name as its text. After the name, the first value item
// gives the value; the first error item means the device refused: failure
// with the item's text. The reply's CRC is not checked. Never reads past
// `size` bytes.
ControlReply parse_reply(const uint8_t* bytes, size_t size);

ControlReply failed_reply(std::string error);

}  // namespace catalog::homerun

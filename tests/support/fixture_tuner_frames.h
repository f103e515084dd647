#pragma once
// The fixture tuner's frame codecs: its own, and the device vendor's packet
// library. Both read and write the same frames; the vendor's makes the
// fixture a peer whose framing and CRC come from code nobody here wrote.

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support::tuner_frames {

struct Item {
  uint8_t tag;
  std::string bytes;
};

// A whole frame of `type` carrying `items`, CRC appended.
std::vector<uint8_t> own_frame(uint16_t type, const std::vector<Item>& items);
std::vector<uint8_t> vendor_frame(uint16_t type, const std::vector<Item>& items);

// The items of one whole frame; false for a short, cut or corrupt frame.
bool own_read(const std::vector<uint8_t>& frame, std::vector<Item>& items);
bool vendor_read(const std::vector<uint8_t>& frame, std::vector<Item>& items);

// The payload bytes of `items` as the protocol lays them out.
std::vector<uint8_t> own_payload(const std::vector<Item>& items);
// Frames a payload laid out by hand (the malformed replies of fault tests).
std::vector<uint8_t> own_frame_payload(uint16_t type, const std::vector<uint8_t>& payload);

}  // namespace testing_support::tuner_frames

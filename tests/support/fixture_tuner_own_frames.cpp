/*
 * Builds and parses tuner frames with hand-written code. A frame is a four-byte header (type and
 * payload length, high byte first), the payload, then a CRC over both, low byte first. Writing
 * goes from items to payload to frame, and the last step also works alone on a payload laid out by
 * hand. Reading checks size and CRC before it looks at an item.
 */
#include <array>

#include "support/fixture_tuner_frames.h"

namespace testing_support::tuner_frames {

namespace {

// Table-driven on purpose: an implementation apart from the core's.
uint32_t device_crc(const uint8_t* data, size_t size) {
  // Built once, on first use; C++ makes this initialisation thread-safe, so concurrent callers are
  // fine.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> framed(uint16_t type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  out.reserve(payload.size() + 8);
  out.push_back(static_cast<uint8_t>(type >> 8));
  out.push_back(static_cast<uint8_t>(type));
  out.push_back(static_cast<uint8_t>(payload.size() >> 8));
  out.push_back(static_cast<uint8_t>(payload.size()));
  for (uint8_t byte : payload) out.push_back(byte);
  const uint32_t crc = device_crc(out.data(), out.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return out;
}

void put_item(std::vector<uint8_t>& payload, uint8_t tag, const std::string& bytes) {
  payload.push_back(tag);
  // Lengths up to 127 take one byte. Longer ones take two, low seven bits first with the top bit
  // set: 200 becomes 0xC8 0x01, which own_read turns back into 72 + 128.
  if (bytes.size() < 128) {
    payload.push_back(static_cast<uint8_t>(bytes.size()));
  } else {
    payload.push_back(static_cast<uint8_t>(0x80 | (bytes.size() & 0x7F)));
    payload.push_back(static_cast<uint8_t>(bytes.size() >> 7));
  }
  payload.insert(payload.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> own_payload(const std::vector<Item>& items) {
  std::vector<uint8_t> payload;
  for (const Item& item : items) put_item(payload, item.tag, item.bytes);
  return payload;
}

std::vector<uint8_t> own_frame_payload(uint16_t type, const std::vector<uint8_t>& payload) {
  return framed(type, payload);
}

std::vector<uint8_t> own_frame(uint16_t type, const std::vector<Item>& items) {
  return framed(type, own_payload(items));
}

bool own_read(const std::vector<uint8_t>& frame, std::vector<Item>& items) {
  if (frame.size() < 8) return false;
  const size_t end = 4 + ((static_cast<size_t>(frame[2]) << 8) | frame[3]);
  // The announced length must match the buffer exactly. This also keeps the CRC reads below in
  // bounds.
  if (end + 4 != frame.size()) return false;
  uint32_t crc = 0;
  for (int i = 0; i < 4; ++i) crc |= static_cast<uint32_t>(frame[end + i]) << (8 * i);
  if (crc != device_crc(frame.data(), end)) return false;
  size_t at = 4;
  while (at + 2 <= end) {
    const uint8_t tag = frame[at];
    size_t length = frame[at + 1];
    size_t start = at + 2;
    if (length & 0x80) {
      if (start >= end) return false;
      length = (length & 0x7F) | (static_cast<size_t>(frame[start]) << 7);
      ++start;
    }
    if (start + length > end) return false;
    items.push_back({tag, std::string(reinterpret_cast<const char*>(frame.data() + start), length)});
    at = start + length;
  }
  // A single leftover byte cannot hold a tag and a length, so it fails here. Items read before a
  // failure stay in `items`.
  return at == end;
}


}  // namespace testing_support::tuner_frames

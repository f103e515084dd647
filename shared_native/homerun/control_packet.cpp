/*
 * Builds control requests and reads item lengths. A packet is a 16-bit type and a 16-bit payload
 * size, both big-endian, then the payload and a CRC. The payload is a run of items, each a tag, a
 * length of one or two bytes and a value. The request functions collect items first and pass them
 * to frame_packet(), which adds the header and checksum last.
 */
#include "homerun/control_packet.h"

#include <stdexcept>

namespace catalog::homerun {

// The common reflected CRC-32, starting from all ones and inverted at the end; the text
// "123456789" gives 0xCBF43926.
uint32_t crc32(const uint8_t* bytes, size_t count) {
  // Bit by bit: the packets are a few dozen bytes, a table buys nothing.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string tuner_variable_name(int32_t tuner, const std::string& variable) {
  // Tuner 0 and "channel" give "/tuner0/channel".
  return "/tuner" + std::to_string(tuner) + "/" + variable;
}

void append_item(std::vector<uint8_t>& payload, uint8_t tag, const uint8_t* value, size_t length) {
  // Checked before anything is appended, so a throw leaves `payload` as it was.
  if (length > kMaxItemLength) throw std::length_error("Control item too long");
  // Room for the whole item first: one allocation, and GCC 12 no longer takes
  // the push_back after an earlier item's reallocating insert for an overflow.
  payload.reserve(payload.size() + 3 + length);
  payload.push_back(tag);
  if (length < 0x80) {
    payload.push_back(static_cast<uint8_t>(length));
  } else {
    // The low seven bits go first, marked by the top bit, and the rest follow: 200 becomes 0xC8
    // 0x01. Two bytes can express at most 32767.
    payload.push_back(static_cast<uint8_t>(0x80 | (length & 0x7F)));
    payload.push_back(static_cast<uint8_t>(length >> 7));
  }
  payload.insert(payload.end(), value, value + length);
}

void append_text_item(std::vector<uint8_t>& payload, uint8_t tag, const std::string& text) {
  // c_str() carries the NUL that the length counts.
  append_item(payload, tag, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
}

// True means only that the length field itself is complete; the caller still has to check that
// `length` bytes follow it. On false the outputs must not be used, as they may be unset or half
// read.
bool read_item_length(const uint8_t* bytes, size_t size, size_t offset, size_t& length, size_t& width) {
  if (offset >= size) return false;
  length = bytes[offset];
  width = 1;
  if (length & 0x80) {
    if (offset + 1 >= size) return false;
    // The reverse of append_item(): 0xC8 0x01 gives 0x48 + 128 = 200.
    length = (length & 0x7F) | (static_cast<size_t>(bytes[offset + 1]) << 7);
    width = 2;
  }
  return true;
}

Packet frame_packet(uint16_t type, const std::vector<uint8_t>& payload) {
  // The size field has 16 bits; a larger payload would be cut to a wrong size.
  if (payload.size() > 0xFFFF) throw std::length_error("Control packet too long");
  Packet packet;
  packet.reserve(kHeaderSize + payload.size() + kCrcSize);
  packet.push_back(static_cast<uint8_t>(type >> 8));
  packet.push_back(static_cast<uint8_t>(type));
  packet.push_back(static_cast<uint8_t>(payload.size() >> 8));
  packet.push_back(static_cast<uint8_t>(payload.size()));
  packet.insert(packet.end(), payload.begin(), payload.end());
  // Taken before its own bytes are appended, so it covers exactly the header and the payload.
  uint32_t crc = crc32(packet.data(), packet.size());
  // The CRC goes out low byte first, unlike the big-endian header.
  for (int i = 0; i < 4; ++i) packet.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return packet;
}

Packet get_request_packet(int32_t tuner, const std::string& variable) {
  std::vector<uint8_t> payload;
  append_text_item(payload, kTagName, tuner_variable_name(tuner, variable));
  return frame_packet(kTypeGetSetRequest, payload);
}

Packet set_request_packet(int32_t tuner, const std::string& variable, const std::string& value, uint32_t lockkey) {
  std::vector<uint8_t> payload;
  append_text_item(payload, kTagName, tuner_variable_name(tuner, variable));
  append_text_item(payload, kTagValue, value);
  // Zero stands for no key, and the item is then left out altogether.
  if (lockkey != 0) {
    const uint8_t key[4] = {static_cast<uint8_t>(lockkey >> 24), static_cast<uint8_t>(lockkey >> 16),
                            static_cast<uint8_t>(lockkey >> 8), static_cast<uint8_t>(lockkey)};
    append_item(payload, kTagLockKey, key, sizeof key);
  }
  return frame_packet(kTypeGetSetRequest, payload);
}

Packet discover_request_packet() {
  static const uint8_t any[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<uint8_t> payload;
  append_item(payload, kTagDeviceType, any, sizeof any);
  append_item(payload, kTagDeviceId, any, sizeof any);
  return frame_packet(kTypeDiscoverRequest, payload);
}

}  // namespace catalog::homerun

#pragma once
// Wire form of the tuner control protocol: packets of a 4-byte header (type,
// payload length, both big-endian), tag/length/value items, and a CRC-32 of
// header and payload sent least significant byte first.
//
// Item lengths below 128 take one byte; longer ones take the protocol's
// two-byte form (low seven bits with the top bit set, then the rest), so
// names and values up to kMaxItemLength bytes travel intact. Builders throw
// std::length_error for anything longer, and for a packet whose payload would
// not fit the 16-bit length field. Pure functions, safe on any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace catalog::homerun {

using Packet = std::vector<uint8_t>;

inline constexpr uint16_t kTypeDiscoverRequest = 0x0002;
inline constexpr uint16_t kTypeDiscoverReply = 0x0003;
inline constexpr uint16_t kTypeGetSetRequest = 0x0004;
inline constexpr uint16_t kTypeGetSetReply = 0x0005;

inline constexpr uint8_t kTagDeviceType = 0x01;
inline constexpr uint8_t kTagDeviceId = 0x02;
inline constexpr uint8_t kTagName = 0x03;
inline constexpr uint8_t kTagValue = 0x04;
inline constexpr uint8_t kTagError = 0x05;
inline constexpr uint8_t kTagLockKey = 0x15;

inline constexpr size_t kHeaderSize = 4;
inline constexpr size_t kCrcSize = 4;
inline constexpr size_t kMaxItemLength = 0x7FFF;
// Largest reply the control connection accepts, header and CRC included.
inline constexpr size_t kMaxReplySize = 1500;

inline constexpr uint16_t kControlPort = 65001;

// IEEE 802.3 CRC-32 (reflected, polynomial 0xEDB88320).
uint32_t crc32(const uint8_t* bytes, size_t count);

// "/tuner<index>/<variable>".
std::string tuner_variable_name(int32_t tuner, const std::string& variable);

Packet get_request_packet(int32_t tuner, const std::string& variable);
// The lock-key item is present only for a non-zero key.
Packet set_request_packet(int32_t tuner, const std::string& variable, const std::string& value, uint32_t lockkey);
// Any device type, any device id: always the same 20 bytes.
Packet discover_request_packet();

// Builds a packet of `type` around `payload` (header and CRC added).
Packet frame_packet(uint16_t type, const std::vector<uint8_t>& payload);
// Appends one item; text items carry their terminating NUL.
void append_item(std::vector<uint8_t>& payload, uint8_t tag, const uint8_t* value, size_t length);
void append_text_item(std::vector<uint8_t>& payload, uint8_t tag, const std::string& text);

// Reads the item length at `offset` in the one- or two-byte form: the
// length, and through `width` how many bytes it took; false when the bytes
// end first.
bool read_item_length(const uint8_t* bytes, size_t size, size_t offset, size_t& length, size_t& width);

}  // namespace catalog::homerun

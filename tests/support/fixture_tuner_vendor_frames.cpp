/*
 * Writes and reads tuner frames through libhdhomerun's packet buffer. Each call makes its own
 * packet, which is freed on every way out, so calls share no state. Writing appends the items and
 * then seals the frame around them; reading loads the whole frame, opens it and walks its items.
 */
#include <libhdhomerun/hdhomerun.h>

#include <cstring>
#include <memory>

#include "support/fixture_tuner_frames.h"

namespace testing_support::tuner_frames {

namespace {

struct PacketDeleter {
  void operator()(hdhomerun_pkt_t* packet) const { hdhomerun_pkt_destroy(packet); }
};
using VendorPacket = std::unique_ptr<hdhomerun_pkt_t, PacketDeleter>;

VendorPacket new_packet() {
  VendorPacket packet(hdhomerun_pkt_create());
  if (!packet) throw std::bad_alloc();
  return packet;
}

}  // namespace

std::vector<uint8_t> vendor_frame(uint16_t type, const std::vector<Item>& items) {
  VendorPacket packet = new_packet();
  for (const Item& item : items) {
    hdhomerun_pkt_write_u8(packet.get(), item.tag);
    hdhomerun_pkt_write_var_length(packet.get(), item.bytes.size());
    hdhomerun_pkt_write_mem(packet.get(), item.bytes.data(), item.bytes.size());
  }
  hdhomerun_pkt_seal_frame(packet.get(), type);
  // Copies the bytes out, since the packet and its buffer go away on return.
  return {packet->start, packet->end};
}

bool vendor_read(const std::vector<uint8_t>& frame, std::vector<Item>& items) {
  VendorPacket packet = new_packet();
  // The packet's buffer has a fixed capacity, and the memcpy below does not check it.
  if (frame.size() > static_cast<size_t>(packet->limit - packet->end)) return false;
  std::memcpy(packet->end, frame.data(), frame.size());
  packet->end += frame.size();
  uint16_t type = 0;
  // 1: a whole frame whose CRC holds; 0: more bytes needed; -1: corrupt.
  if (hdhomerun_pkt_open_frame(packet.get(), &type) != 1) return false;
  while (packet->pos < packet->end) {
    uint8_t tag = 0;
    size_t length = 0;
    uint8_t* next = hdhomerun_pkt_read_tlv(packet.get(), &tag, &length);
    if (!next) return false;
    // After the read, `pos` stands at the item's value and `next` just past it, so `pos` must be
    // moved by hand.
    items.push_back({tag, std::string(reinterpret_cast<const char*>(packet->pos), length)});
    packet->pos = next;
  }
  return true;
}

}  // namespace testing_support::tuner_frames

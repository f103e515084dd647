/*
 * Cuts a live byte stream into 188-byte packets and follows its tables to the first packet where
 * decoding can begin. feed finds the packet boundaries and passes each packet on to be routed by
 * PID: PID 0 to read_pat, a PID learned there to read_pmt, and a PID listed in the map to the
 * playability test. Each stage relies on what the one before it stored, so a map or key frame that
 * arrives ahead of its table is passed over. Once a verdict is reached, further input is ignored
 * until reset.
 */
#include "proxy/live/ts_start_scanner.h"

#include <algorithm>
#include <cstring>

namespace vp {

namespace {
constexpr uint8_t kSync = 0x47;

bool is_video_type(uint8_t type) {
  // MPEG-1/2 video, MPEG-4 part 2, H.264, HEVC.
  return type == 0x01 || type == 0x02 || type == 0x10 || type == 0x1B || type == 0x24;
}

bool is_audio_type(uint8_t type) {
  // MPEG audio, AAC (ADTS and LATM), AC-3, E-AC-3.
  return type == 0x03 || type == 0x04 || type == 0x0F || type == 0x11 || type == 0x81 || type == 0x87;
}

// The PSI section after the pointer field of a packet's payload, or nullptr.
const uint8_t* section_start(const uint8_t* payload, size_t size, size_t& section_size) {
  if (size < 1) return nullptr;
  const size_t pointer = payload[0];
  // The pointer byte and three more must fit, enough for the table id and section length; read_pat
  // and read_pmt check for the rest of the header themselves.
  if (1 + pointer + 3 > size) return nullptr;
  const uint8_t* section = payload + 1 + pointer;
  section_size = size - 1 - pointer;
  return section;
}
}  // namespace

void TsStartScanner::feed(const uint8_t* data, size_t count) {
  if (playable_ || not_ts_) return;
  while (count > 0) {
    if (carried_ == 0) {
      // Resynchronise: a packet begins at a sync byte.
      const auto* sync = static_cast<const uint8_t*>(std::memchr(data, kSync, count));
      const size_t skipped = sync ? static_cast<size_t>(sync - data) : count;
      probed_ += skipped;
      // 6016 skipped bytes (4 * 188 * 8) without one packet settle the verdict; once a packet has
      // been counted, skipped bytes no longer lead here.
      if (packets_ == 0 && probed_ >= kProbeBytes) {
        not_ts_ = true;
        return;
      }
      data += skipped;
      count -= skipped;
      if (count == 0) return;
      // Whole packets straight from the piece, without copying.
      while (count >= kPacketSize && data[0] == kSync) {
        packet(data);
        data += kPacketSize;
        count -= kPacketSize;
        if (playable_) return;
      }
      // A remainder that opens with the sync byte is the head of a packet still arriving and goes
      // into the carry; anything else returns to the search.
      if (count == 0 || data[0] != kSync) continue;
    }
    const size_t take = std::min(count, kPacketSize - carried_);
    std::memcpy(carry_.data() + carried_, data, take);
    carried_ += take;
    data += take;
    count -= take;
    if (carried_ == kPacketSize) {
      carried_ = 0;
      packet(carry_.data());
      if (playable_) return;
    }
  }
}

void TsStartScanner::packet(const uint8_t* p) {
  if (p[0] != kSync) return;
  ++packets_;
  probed_ += kPacketSize;
  if (p[1] & 0x80) return;  // transport error
  const bool unit_start = (p[1] & 0x40) != 0;
  const uint16_t pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
  const uint8_t control = (p[3] >> 4) & 0x03;
  size_t offset = 4;
  bool random_access = false;
  if (control & 0x02) {
    const size_t length = p[4];
    // 183 is the longest field that fits: 5 + 183 = 188, which leaves no payload.
    if (length > 183) return;
    if (length > 0) random_access = (p[5] & 0x40) != 0;
    offset = 5 + length;
  }
  const bool has_payload = (control & 0x01) != 0 && offset < kPacketSize;
  const uint8_t* payload = p + offset;
  const size_t payload_size = has_payload ? kPacketSize - offset : 0;

  if (pid == 0 && unit_start && has_payload) {
    size_t size = 0;
    if (const uint8_t* section = section_start(payload, payload_size, size)) read_pat(section, size);
    return;
  }
  if (std::find(pmt_pids_.begin(), pmt_pids_.end(), pid) != pmt_pids_.end()) {
    size_t size = 0;
    if (unit_start && has_payload) {
      if (const uint8_t* section = section_start(payload, payload_size, size)) read_pmt(section, size);
    }
    return;
  }
  if (!pmt_seen_) return;
  const auto stream = std::find_if(streams_.begin(), streams_.end(), [pid](const Elementary& e) { return e.pid == pid; });
  if (stream == streams_.end()) return;
  const bool any_video = std::any_of(streams_.begin(), streams_.end(), [](const Elementary& e) { return e.video; });
  if (stream->video) {
    // The flag is enough on any packet of the video PID, while the search needs one that opens a
    // PES. Without a payload the size is 0 and the search returns false.
    playable_ = random_access || (unit_start && opens_at_random_access(payload, payload_size, stream->stream_type));
  } else if (!any_video) {
    playable_ = unit_start && has_payload;
  }
}

void TsStartScanner::read_pat(const uint8_t* section, size_t size) {
  if (size < 8 || section[0] != 0x00) return;
  const size_t length = ((section[1] & 0x0F) << 8) | section[2];
  // Clamped to what this packet holds, as sections are not joined across packets. With length 13,
  // end is 16 and the loop reads the one entry at bytes 8 to 11.
  const size_t end = std::min(size, 3 + length);
  if (end < 12) return;
  std::vector<uint16_t> pids;
  // Entries run from byte 8 to the CRC's four bytes.
  for (size_t i = 8; i + 4 <= end - 4; i += 4) {
    const uint16_t program = static_cast<uint16_t>((section[i] << 8) | section[i + 1]);
    const auto pid = static_cast<uint16_t>(((section[i + 2] & 0x1F) << 8) | section[i + 3]);
    if (program != 0) pids.push_back(pid);  // program 0 names the network table
  }
  if (!pids.empty()) pmt_pids_ = std::move(pids);
}

void TsStartScanner::read_pmt(const uint8_t* section, size_t size) {
  if (size < 12 || section[0] != 0x02) return;
  const size_t length = ((section[1] & 0x0F) << 8) | section[2];
  const size_t end = std::min(size, 3 + length);
  // 12 fixed bytes and 4 of CRC; the check also keeps the unsigned end - 4 below from wrapping.
  if (end < 16) return;
  const size_t info_length = ((section[10] & 0x0F) << 8) | section[11];
  std::vector<Elementary> streams;
  // Each entry is 5 bytes plus its own descriptors. Two entries without descriptors give length 23
  // and end 26: they are read at 12 and 17, and the loop stops at 22.
  for (size_t i = 12 + info_length; i + 5 <= end - 4;) {
    const uint8_t type = section[i];
    const auto pid = static_cast<uint16_t>(((section[i + 1] & 0x1F) << 8) | section[i + 2]);
    const size_t es_info = ((section[i + 3] & 0x0F) << 8) | section[i + 4];
    if (is_video_type(type) || is_audio_type(type)) streams.push_back({pid, type, is_video_type(type)});
    i += 5 + es_info;
  }
  // A map with no recognised audio or video type leaves the earlier streams in force.
  if (streams.empty()) return;
  streams_ = std::move(streams);
  pmt_seen_ = true;
}

bool TsStartScanner::opens_at_random_access(const uint8_t* payload, size_t size, uint8_t stream_type) const {
  // A PES header: 00 00 01, stream id, length, flags, header data length.
  if (size < 9 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1) return false;
  // The search starts behind the optional header fields: payload[8] = 5 gives 14. A start past the
  // packet's end skips the loop and returns false.
  const size_t start = 9 + payload[8];
  for (size_t i = start; i + 4 <= size; ++i) {
    if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1) continue;
    const uint8_t code = payload[i + 3];
    switch (stream_type) {
      case 0x1B:
        if ((code & 0x1F) == 5) return true;  // IDR slice
        break;
      case 0x24: {
        // The type sits above the lowest bit: a byte of 38 gives 19, which is within 16 to 21.
        const int type = (code >> 1) & 0x3F;
        if (type >= 16 && type <= 21) return true;  // IRAP picture
        break;
      }
      default:
        if (code == 0xB3) return true;  // sequence header
        break;
    }
  }
  return false;
}

}  // namespace vp

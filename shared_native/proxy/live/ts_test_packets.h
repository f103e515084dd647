#pragma once
// Hand-made MPEG transport stream packets for tests: program tables, maps and
// the first packet of a video PES, 188 bytes each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vp::ts_test {

using Bytes = std::vector<uint8_t>;

// One 188-byte packet: header, optional adaptation field, payload padded with 0xFF.
inline Bytes packet(uint16_t pid, bool unit_start, const Bytes& payload, bool random_access = false) {
  Bytes p(188, 0xFF);
  p[0] = 0x47;
  p[1] = static_cast<uint8_t>((unit_start ? 0x40 : 0) | (pid >> 8));
  p[2] = static_cast<uint8_t>(pid & 0xFF);
  size_t at = 4;
  if (random_access) {
    p[3] = 0x30;  // adaptation field and payload
    p[4] = 1;
    p[5] = 0x40;
    at = 6;
  } else {
    p[3] = 0x10;
  }
  std::copy(payload.begin(), payload.end(), p.begin() + static_cast<std::ptrdiff_t>(at));
  return p;
}

inline Bytes pat(uint16_t pmt_pid) {
  // pointer, table 0, length 13, ts id, version, section numbers, program 1 -> pmt_pid, CRC (not checked)
  return {0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01,
          static_cast<uint8_t>(0xE0 | (pmt_pid >> 8)), static_cast<uint8_t>(pmt_pid & 0xFF), 0, 0, 0, 0};
}

// A map of program 1: each (stream type, pid).
inline Bytes pmt(const std::vector<std::pair<uint8_t, uint16_t>>& streams) {
  Bytes s{0x02, 0xB0, 0x00, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00};
  for (auto [type, pid] : streams) {
    s.insert(s.end(), {type, static_cast<uint8_t>(0xE0 | (pid >> 8)), static_cast<uint8_t>(pid & 0xFF), 0xF0, 0x00});
  }
  s.insert(s.end(), {0, 0, 0, 0});
  s[2] = static_cast<uint8_t>(s.size() - 3);
  Bytes payload(1 + s.size(), 0x00);  // the pointer field, then the section
  std::copy(s.begin(), s.end(), payload.begin() + 1);
  return payload;
}

// A PES opening with one H.264 NAL unit of `nal_type`.
inline Bytes h264_pes(uint8_t nal_type) { return {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 0x05, 0x21, 0, 1, 0, 1, 0, 0, 0, 1, nal_type}; }

inline Bytes join(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace vp::ts_test

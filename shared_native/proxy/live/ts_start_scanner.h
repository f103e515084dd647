#pragma once
// Watches the first bytes of a live stream for the point where a player can
// start decoding: an MPEG transport stream's program table (PAT), the program
// map it names (PMT), and after them a random-access point of the program's
// video (a packet flagged random-access, or a PES that opens with an H.264
// IDR, an HEVC IRAP or an MPEG-2 sequence header). A program without video
// starts at its first audio PES after the map.
//
// Bytes arrive in pieces of any size; packets are 188 bytes and the scanner
// resynchronises on the sync byte when a piece starts mid-packet. A stream
// whose first kProbeBytes show no transport-stream packet rhythm is
// `not_transport_stream`, and its caller starts it on a byte floor instead.
//
// One thread feeds and reads it; callers serialise.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vp {

class TsStartScanner {
 public:
  static constexpr size_t kPacketSize = 188;
  static constexpr size_t kProbeBytes = 4 * kPacketSize * 8;

  void feed(const uint8_t* data, size_t count);
  bool playable() const { return playable_; }
  bool not_transport_stream() const { return not_ts_; }
  void reset() { *this = TsStartScanner(); }

 private:
  void packet(const uint8_t* p);
  void read_pat(const uint8_t* section, size_t size);
  void read_pmt(const uint8_t* section, size_t size);
  bool opens_at_random_access(const uint8_t* payload, size_t size, uint8_t stream_type) const;

  std::array<uint8_t, kPacketSize> carry_{};
  size_t carried_ = 0;
  size_t probed_ = 0;
  size_t packets_ = 0;
  bool not_ts_ = false;
  bool playable_ = false;
  std::vector<uint16_t> pmt_pids_;
  bool pmt_seen_ = false;
  struct Elementary {
    uint16_t pid;
    uint8_t stream_type;
    bool video;
  };
  std::vector<Elementary> streams_;
};

}  // namespace vp

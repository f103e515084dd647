/*
 * Checks the byte layout of control packets, the outcomes of parsing reply frames, and the reading
 * of tuner status texts and lock keys. Requests are compared with fixed bytes or probed at
 * computed offsets. Replies are built with the same item and frame builders the requests use, then
 * damaged or mislabelled where a case needs it, so a builder fault can show up in the reply tests
 * too. Everything runs in memory, without a socket or device.
 */
#include "homerun/control_packet.h"

#include <gtest/gtest.h>

#include "homerun/control_reply.h"
#include "homerun/tuner_status.h"

namespace catalog::homerun {
namespace {

// Lets expected bytes be written as plain ints; each is cut to its low eight bits, so literals
// such as 0xFF need no cast at the call.
Packet bytes(std::initializer_list<int> values) {
  Packet out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Whole packets are compared, so a change in byte order, item order or CRC placement fails here.
// In the get request, "/tuner0/lockkey" with its NUL is 16 bytes (0x10), and tag and length byte
// bring the payload to 18 (0x12).
TEST(HomerunPacket, GoldenGetAndDiscoveryRequests) {
  EXPECT_EQ(get_request_packet(0, "lockkey"),
            bytes({0x00, 0x04, 0x00, 0x12, 0x03, 0x10, 0x2F, 0x74, 0x75, 0x6E, 0x65, 0x72, 0x30, 0x2F, 0x6C, 0x6F,
                   0x63, 0x6B, 0x6B, 0x65, 0x79, 0x00, 0xB7, 0x52, 0x27, 0x4A}));
  // Two items of 2 + 4 bytes give the payload length 12 (0x0C); header and CRC make it 20 bytes.
  EXPECT_EQ(discover_request_packet(), bytes({0x00, 0x02, 0x00, 0x0C, 0x01, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x04,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0x73, 0xCC, 0x7D, 0x8F}));
  // The usual check input for this CRC-32 variant, which tests the checksum apart from any packet
  // layout.
  const std::string check = "123456789";
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
}

TEST(HomerunPacket, SetRequestCarriesLockKeyOnlyWhenNonZero) {
  // "/tuner1/channel" + NUL = 16, "auto:5" + NUL = 7.
  Packet plain = set_request_packet(1, "channel", "auto:5", 0);
  ASSERT_EQ(plain.size(), 4u + 16 + 7 + 4 + 4);
  // The extra 4 are the tag and length byte of the two items: 27 in all. The high length byte
  // stays zero, so index 3 alone holds the length.
  EXPECT_EQ(plain[3], 16 + 7 + 4);
  // Skips the header (4), the name item's tag and length (2) and its text (16), landing on index
  // 22.
  EXPECT_EQ(plain[4 + 2 + 16], kTagValue);

  Packet keyed = set_request_packet(1, "channel", "auto:5", 0x01020339u);
  ASSERT_EQ(keyed.size(), plain.size() + 6);
  EXPECT_EQ(keyed[3], 16 + 7 + 4 + 6);
  // The key item is the last one before the CRC: tag, length 4, then the key with its most
  // significant byte first, unlike the CRC that follows it.
  EXPECT_EQ(Packet(keyed.end() - 10, keyed.end() - 4), bytes({0x15, 0x04, 0x01, 0x02, 0x03, 0x39}));
  // The CRC covers everything but its own four bytes; its lowest byte comes first and its highest
  // last.
  uint32_t crc = crc32(keyed.data(), keyed.size() - 4);
  EXPECT_EQ(keyed[keyed.size() - 4], crc & 0xFF);
  EXPECT_EQ(keyed.back(), crc >> 24);
}

// The 200 characters and the NUL make 201, which no longer fits seven bits. It is sent as 0xC9
// (low seven bits 0x49 plus the top bit) and then 0x01, and reads back as 0x49 + 128 = 201.
TEST(HomerunPacket, LongValuesUseTwoByteItemLengths) {
  const std::string value(200, 'x');
  Packet packet = set_request_packet(0, "target", value, 0);
  // Name item: 3 + 15 bytes; value item: tag, 2 length bytes, 201 bytes.
  const size_t value_item = 4 + 2 + 15;
  EXPECT_EQ(packet[value_item + 1], 0x80 | (201 & 0x7F));
  EXPECT_EQ(packet[value_item + 2], 201 >> 7);
  EXPECT_EQ((packet[2] << 8) | packet[3], 17 + 3 + 201);
  // The text alone would just fit; its terminating NUL takes the item one byte over the limit.
  EXPECT_THROW(set_request_packet(0, "target", std::string(kMaxItemLength, 'x'), 0), std::length_error);
}

// A reply frame around `payload` with a correct CRC.
Packet reply_frame(const std::vector<uint8_t>& payload, uint16_t type = kTypeGetSetReply) {
  return frame_packet(type, payload);
}

// Puts the name item first, as the parser demands, so a case varies only in the second item.
std::vector<uint8_t> name_then(uint8_t tag, const std::string& text) {
  std::vector<uint8_t> payload;
  append_text_item(payload, kTagName, "/tuner0/lockkey");
  append_text_item(payload, tag, text);
  return payload;
}

// Each case pins the success flag, the value and the exact error text together, so a failure
// reported under the wrong message also fails.
TEST(HomerunReply, ParserOutcomes) {
  struct Case {
    const char* label;
    Packet frame;
    bool success;
    std::string value;
    std::string error;
  };
  std::vector<uint8_t> name_only;
  append_text_item(name_only, kTagName, "/tuner0/lockkey");
  Packet bad_crc = reply_frame(name_then(kTagValue, "none"));
  // Flipping the last byte spoils only the checksum and leaves the payload whole.
  bad_crc.back() ^= 0xFF;
  Packet cut = reply_frame(name_then(kTagValue, "none"));
  // Five bytes are the CRC and the last payload byte, so the frame is shorter than its header
  // announces.
  cut.resize(cut.size() - 5);
  const std::vector<Case> cases = {
      {"value", reply_frame(name_then(kTagValue, "none")), true, "none", ""},
      {"name only", reply_frame(name_only), true, "", ""},
      {"refusal item", reply_frame(name_then(kTagError, "ERROR: resource locked by 10.0.0.9")), false, "",
       "ERROR: resource locked by 10.0.0.9"},
      {"refusal in name", reply_frame([] {
         // The error text stands in the name item, so the parser must fail before it reaches the
         // value "x".
         std::vector<uint8_t> p;
         append_text_item(p, kTagName, "ERROR: unknown variable");
         append_text_item(p, kTagValue, "x");
         return p;
       }()),
       false, "", "ERROR: unknown variable"},
      {"bad crc parsed anyway", bad_crc, true, "none", ""},
      {"seven bytes", bytes({0, 5, 0, 0, 1, 2, 3}), false, "", "Response too short"},
      {"discover type", reply_frame(name_then(kTagValue, "none"), kTypeDiscoverReply), false, "",
       "Unexpected response type"},
      // The whole 16-bit type counts, not only its low byte.
      {"get/set low byte under another high byte", reply_frame(name_then(kTagValue, "none"), 0x0105), false, "",
       "Unexpected response type"},
      {"cut short", cut, false, "", "Incomplete response"},
      {"value first", reply_frame([] {
         std::vector<uint8_t> p;
         append_text_item(p, kTagValue, "none");
         return p;
       }()),
       false, "", "Missing name tag"},
      {"zero name length", reply_frame({kTagName, 0x00}), false, "", "Incomplete response"},
      {"name past payload", reply_frame({kTagName, 0x20, 'a', 'b'}), false, "", "Incomplete response"},
      {"two-byte length past payload", reply_frame({kTagName, 0x81}), false, "", "Incomplete response"},
      {"value past payload", reply_frame([] {
         // The value item announces 64 bytes but brings one. The name was already read, so the
         // reply still succeeds, with an empty value.
         std::vector<uint8_t> p;
         append_text_item(p, kTagName, "/tuner0/lockkey");
         p.insert(p.end(), {kTagValue, 0x40, 'n'});
         return p;
       }()),
       true, "", ""},
  };
  for (const auto& c : cases) {
    ControlReply reply = parse_reply(c.frame.data(), c.frame.size());
    EXPECT_EQ(reply.success, c.success) << c.label;
    EXPECT_EQ(reply.value, c.value) << c.label;
    EXPECT_EQ(reply.error, c.error) << c.label;
  }
}

TEST(HomerunStatus, StatusTextAndLockKeys) {
  auto status = parse_tuner_status("ch=auto:5 lock=qam256 ss=80 snq=70 seq=100 bps=1000 pps=10");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->channel, "auto:5");
  EXPECT_EQ(status->lock, "qam256");
  EXPECT_EQ(status->ss, 80);
  EXPECT_EQ(status->snq, 70);
  EXPECT_EQ(status->seq, 100);
  EXPECT_EQ(status->bps, 1000);
  EXPECT_EQ(status->pps, 10);
  EXPECT_TRUE(status->locked);
  // The lock word "none" means not locked even with data flowing; in the next line a lock word
  // with bps=0 is not locked either.
  EXPECT_FALSE(parse_tuner_status("ch=auto:5 lock=none ss=80 snq=70 seq=100 bps=1000 pps=10")->locked);
  EXPECT_FALSE(parse_tuner_status("ch=auto:5 lock=qam ss=80 snq=70 seq=100 bps=0 pps=10")->locked);
  // A number too large for 32 bits is held at the maximum instead of making the whole text
  // invalid.
  EXPECT_EQ(parse_tuner_status("ch=a lock=b ss=99999999999 snq=0 seq=0 bps=1 pps=0")->ss, INT32_MAX);
  EXPECT_FALSE(parse_tuner_status("ch=none"));

  EXPECT_FALSE(parse_tuner_status("ch=auto:5 lock=qam ss=8x snq=0 seq=0 bps=1 pps=0")) << "a number that is not one";
  EXPECT_FALSE(parse_tuner_status("ch= lock=qam ss=8 snq=0 seq=0 bps=1 pps=0")) << "an empty channel";

  // The last number of the address becomes the key, and a port after it is ignored. A missing,
  // zero or overflowing number gives 1, never 0 in these cases, and a key of 0 would leave the
  // lock item out of a set request.
  const std::vector<std::pair<std::string, uint32_t>> keys = {
      {"192.168.1.57", 57}, {"rtp://10.0.0.12:5000", 12}, {"no address", 1},
      {"192.168.1.0", 1},   {"1.2.3.99999999999", 1},     {"10.0.0.2147483647", 2147483647u}};
  for (const auto& [address, key] : keys) EXPECT_EQ(lockkey_from_address(address), key) << address;
}

// The forms devices write: channel-map names with dashes, analog locks in
// parentheses, sub-channels, and the words in any order.
TEST(HomerunStatus, StatusTextsOfDevices) {
  struct Case {
    std::string text, channel, lock;
    int32_t ss, bps;
    bool locked;
  };
  const std::vector<Case> cases = {
      {"ch=8vsb:us-bcast:7 lock=8vsb ss=92 snq=88 seq=100 bps=19394080 pps=1800", "8vsb:us-bcast:7", "8vsb", 92,
       19394080, true},
      {"ch=auto:7-1 lock=none ss=0 snq=0 seq=0 bps=0 pps=0", "auto:7-1", "none", 0, 0, false},
      {"ch=ntsc:us-bcast:3 lock=(ntsc) ss=75 snq=60 seq=90 bps=300 pps=0", "ntsc:us-bcast:3", "(ntsc)", 75, 300, true},
      {"ch=qam:us-cable:110 lock=t8qam64 ss=100 snq=100 seq=100 bps=26970832 pps=2562", "qam:us-cable:110",
       "t8qam64", 100, 26970832, true},
      {"ch=none lock=none ss=0 snq=0 seq=0 bps=0 pps=0\n", "none", "none", 0, 0, false},
      {"bps=5 pps=1 ch=auto:500000000 seq=9 lock=dvbt ss=40 snq=30", "auto:500000000", "dvbt", 40, 5, true},
  };
  for (const auto& c : cases) {
    auto status = parse_tuner_status(c.text);
    ASSERT_TRUE(status) << c.text;
    EXPECT_EQ(status->channel, c.channel) << c.text;
    EXPECT_EQ(status->lock, c.lock) << c.text;
    EXPECT_EQ(status->ss, c.ss) << c.text;
    EXPECT_EQ(status->bps, c.bps) << c.text;
    EXPECT_EQ(status->locked, c.locked) << c.text;
  }
}

}  // namespace
}  // namespace catalog::homerun

// The client against a tuner whose frames, lengths and CRCs are made and
// checked by the device vendor's own packet library: whatever the core's
// codec gets wrong, code written elsewhere does not repeat.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/content_test_fixture.h"
#include "frame/vyk_types.h"
#include "homerun/discovery.h"
#include "support/fixture_tuner_device.h"
#include "support/fixture_tuner_frames.h"

namespace catalog::homerun {
namespace {

using content_testing::table;
using content_testing::take;
using testing_support::FixtureTunerDevice;
using testing_support::FixtureTunerOptions;
namespace frames = testing_support::tuner_frames;

FixtureTunerOptions vendor_framed() {
  FixtureTunerOptions options;
  options.vendor_frames = true;
  options.http = false;
  return options;
}

// The fixture's two codecs must agree byte for byte, or a test passing over
// one would say nothing of the other.
TEST(VendorFramedTuner, BothFixtureCodecsWriteAndReadTheSameFrames) {
  // The second item holds 301 bytes with its closing zero, more than one length byte could count,
  // so the codecs must also agree on the longer length form.
  const std::vector<frames::Item> items = {
      {0x03, std::string("/tuner0/status\0", 15)}, {0x04, std::string(300, 'x') + '\0'}, {0x15, "\x00\x00\x00\x39"}};
  const auto vendor = frames::vendor_frame(0x0005, items);
  ASSERT_EQ(vendor, frames::own_frame(0x0005, items));
  std::vector<frames::Item> read;
  // The reading side is crossed: the vendor's reader takes a frame from the fixture's own writer,
  // and tags and bytes must come back in the order written.
  ASSERT_TRUE(frames::vendor_read(frames::own_frame(0x0004, items), read));
  ASSERT_EQ(read.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(read[i].tag, items[i].tag);
    EXPECT_EQ(read[i].bytes, items[i].bytes);
  }
  auto corrupt = vendor;
  // One flipped bit in the last byte leaves the frame's length as it was, so only the checksum can
  // give it away.
  corrupt.back() ^= 0x01;
  read.clear();
  EXPECT_FALSE(frames::vendor_read(corrupt, read)) << "a wrong CRC is refused";
  EXPECT_FALSE(frames::vendor_read({vendor.begin(), vendor.end() - 2}, read)) << "a cut frame is refused";
}

TEST(VendorFramedTuner, DiscoveryFindsTheDevice) {
  FixtureTunerDevice device(vendor_framed());
  sockaddr_in target{};
  target.sin_family = AF_INET;
  // Aimed at loopback and the fixture's own port rather than at a broadcast address, so a tuner on
  // the local network cannot answer instead.
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(device.discovery_port());
  EXPECT_EQ(discover_devices(target, 600), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(device.discovery_requests(), 1) << "the vendor's reader took our request as a discovery request";
}

// Follows one lock on tuner 0 from none through taken to released. In between the holder changes
// settings with its key, a second client is turned away, and status texts are parsed on tuner 1,
// which this test leaves unlocked.
TEST(VendorFramedTuner, LocksTunesReadsStatusesAndIsRefusedWithoutTheKey) {
  FixtureTunerDevice device(vendor_framed());
  void* handle = table().catalog_homerun_create();
  ASSERT_EQ(table().catalog_homerun_connect(handle, "127.0.0.1", device.control_port()), 1);

  EXPECT_EQ(take(table().catalog_homerun_get_lockkey(handle, 0)), "none");
  const uint32_t key = table().catalog_homerun_generate_lockkey("10.0.0.57");
  ASSERT_EQ(table().catalog_homerun_acquire_lock(handle, 0, key), 1);
  EXPECT_EQ(take(table().catalog_homerun_get_lockkey(handle, 0)), "57");
  // Three changes, each with the key the device wants.
  for (const char* channel : {"auto:5", "8vsb:us-bcast:7", "auto:7-1"}) {
    EXPECT_EQ(table().catalog_homerun_set_channel(handle, 0, channel, key), 1) << channel;
    // The return value only tells that the call succeeded; the device's own record shows that the
    // channel text arrived unchanged.
    EXPECT_EQ(device.tuner(0).channel, channel);
  }
  EXPECT_EQ(table().catalog_homerun_set_program(handle, 0, "3", key), 1);
  EXPECT_EQ(table().catalog_homerun_set_target(handle, 0, "rtp://10.0.0.57:40000", key), 1);
  EXPECT_EQ(device.tuner(0).target, "rtp://10.0.0.57:40000");

  // A second handle with its own connection plays another client. Its key 12 is not the holder's
  // 57, so its change must fail, and with tuner 0 held the search has to answer 1.
  void* other = table().catalog_homerun_create();
  ASSERT_EQ(table().catalog_homerun_connect(other, "127.0.0.1", device.control_port()), 1);
  EXPECT_EQ(table().catalog_homerun_set_channel(other, 0, "auto:9", 12), 0) << "the holder's tuner";
  EXPECT_EQ(table().catalog_homerun_find_available_tuner(other, 2), 1);
  table().catalog_homerun_destroy(other);

  // Status texts as devices word them; the longest needs the protocol's
  // two-byte item length.
  struct Case {
    std::string status, channel, lock;
    int32_t locked;
  };
  // In these cases a lock text other than none counts as locked, even (ntsc), whose brackets are
  // kept. The last text runs to 220 characters and ends in a field of z's that the parser has to
  // pass over.
  const std::vector<Case> cases = {
      {"ch=8vsb:us-bcast:7 lock=8vsb ss=92 snq=88 seq=100 bps=19394080 pps=1800", "8vsb:us-bcast:7", "8vsb", 1},
      {"ch=ntsc:us-bcast:3 lock=(ntsc) ss=75 snq=60 seq=90 bps=300 pps=0", "ntsc:us-bcast:3", "(ntsc)", 1},
      {"ch=auto:7-1 lock=none ss=0 snq=0 seq=0 bps=0 pps=0", "auto:7-1", "none", 0},
      {"ch=qam:us-cable:110 lock=t8qam64 ss=100 snq=100 seq=100 bps=26970832 pps=2562 " + std::string(140, 'z') +
           "=1",
       "qam:us-cable:110", "t8qam64", 1},
  };
  for (const auto& c : cases) {
    // Works on a copy and puts it back, so only the status text changes and the tuner's other
    // fields stay.
    auto tuner = device.tuner(1);
    tuner.status = c.status;
    device.set_tuner(1, tuner);
    vyk_tuner_status status{};
    ASSERT_EQ(table().catalog_homerun_get_tuner_status(handle, 1, &status), 1);
    EXPECT_STREQ(status.channel ? status.channel : "", c.channel.c_str()) << c.status;
    EXPECT_STREQ(status.lock ? status.lock : "", c.lock.c_str()) << c.status;
    EXPECT_EQ(status.locked, c.locked) << c.status;
    // Each round fills a fresh zeroed struct, so the texts of this one are freed before it goes
    // out of scope.
    table().catalog_homerun_free_tuner_status(&status);
  }

  ASSERT_EQ(table().catalog_homerun_release_lock(handle, 0, key), 1);
  EXPECT_EQ(take(table().catalog_homerun_get_lockkey(handle, 0)), "none");
  table().catalog_homerun_destroy(handle);
}

}  // namespace
}  // namespace catalog::homerun

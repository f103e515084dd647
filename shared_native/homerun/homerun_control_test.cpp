// The control handle and its table functions against the fixture device on
// loopback.
#include "homerun/homerun_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "content/content_test_fixture.h"
#include "support/fixture_tuner_device.h"
#include "core_support/network_namespaces.h"

namespace catalog::homerun {
namespace {

using content_testing::table;
using content_testing::take;
using testing_support::ControlFault;
using testing_support::FixtureTunerDevice;

// Gives each test its own device on loopback and a handle already connected to it through the
// function table. A failed ASSERT in SetUp keeps the test body from running. TearDown destroys the
// handle while the device member still exists, so the client side closes first.
struct HomerunControlTest : ::testing::Test {
  void SetUp() override {
    handle = table().catalog_homerun_create();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(table().catalog_homerun_connect(handle, "127.0.0.1", device.control_port()), 1);
  }
  void TearDown() override { table().catalog_homerun_destroy(handle); }

  // With nothing recorded this gives an empty vector, so a comparison with an expected packet
  // fails normally instead of calling back() on an empty list.
  std::vector<uint8_t> last_request() const {
    auto requests = device.control_requests();
    return requests.empty() ? std::vector<uint8_t>{} : requests.back();
  }

  FixtureTunerDevice device;
  void* handle = nullptr;
};

// Follows one tuner through its whole cycle: read the free lock, claim it, tune with the key, fend
// off a second client, release. Later steps rely on the lock taken earlier, so their order
// matters.
TEST_F(HomerunControlTest, LockTuneAndRelease) {
  EXPECT_EQ(take(table().catalog_homerun_get_lockkey(handle, 0)), "none");
  EXPECT_EQ(last_request(), get_request_packet(0, "lockkey"));

  // The key is the last number of the address, 57; the port after the colon is not part of the
  // dotted quad and plays no role.
  const uint32_t key = table().catalog_homerun_generate_lockkey("rtp://192.168.1.57:5000");
  ASSERT_EQ(key, 57u);
  ASSERT_EQ(table().catalog_homerun_acquire_lock(handle, 0, key), 1);
  EXPECT_EQ(last_request(), set_request_packet(0, "lockkey", "57", 0));  // the key is the value, no key item
  EXPECT_EQ(take(table().catalog_homerun_get_lockkey(handle, 0)), "57");

  EXPECT_EQ(table().catalog_homerun_set_channel(handle, 0, "auto:5", key), 1);
  EXPECT_EQ(table().catalog_homerun_set_program(handle, 0, "3", key), 1);
  EXPECT_EQ(table().catalog_homerun_set_target(handle, 0, "rtp://192.168.1.57:5000", key), 1);
  // Reads the device's own state, which shows that the three sets took effect there and were not
  // merely answered with success.
  auto tuner = device.tuner(0);
  EXPECT_EQ(tuner.channel, "auto:5");
  EXPECT_EQ(tuner.program, "3");
  EXPECT_EQ(tuner.target, "rtp://192.168.1.57:5000");

  // Another client: its sets and its lock are refused with the device's error item.
  void* other = table().catalog_homerun_create();
  ASSERT_EQ(table().catalog_homerun_connect(other, "127.0.0.1", device.control_port()), 1);
  // Key 12 differs from the holder's 57, so the set, the claim and the release below must all
  // return 0.
  EXPECT_EQ(table().catalog_homerun_set_channel(other, 0, "auto:9", 12), 0);
  EXPECT_EQ(table().catalog_homerun_acquire_lock(other, 0, 12), 0);
  EXPECT_EQ(table().catalog_homerun_release_lock(other, 0, 12), 0);
  // The channel set by the holder is still in place, so the refused set changed nothing.
  EXPECT_EQ(device.tuner(0).channel, "auto:5");
  // Tuner 0 reports "57" and is passed over; tuner 1 reports "none" and is the answer.
  EXPECT_EQ(table().catalog_homerun_find_available_tuner(other, 2), 1);
  table().catalog_homerun_destroy(other);

  ASSERT_EQ(table().catalog_homerun_release_lock(handle, 0, key), 1);
  // Releasing is the mirror of claiming: the value is the text "none" and the key 57 travels as
  // the key argument.
  EXPECT_EQ(last_request(), set_request_packet(0, "lockkey", "none", 57));
  EXPECT_EQ(device.tuner(0).lockkey, 0u);

  // A null text is turned away in set_call before any packet is built, whatever the key.
  EXPECT_EQ(table().catalog_homerun_set_channel(handle, 0, nullptr, key), 0);
  EXPECT_EQ(table().catalog_homerun_set_program(handle, 0, nullptr, key), 0);
  EXPECT_EQ(table().catalog_homerun_set_target(handle, 0, nullptr, key), 0);
}

// Covers the search for a free tuner, then the status record: filled, released, refused and called
// with null arguments.
TEST_F(HomerunControlTest, FreeTunerSearchAndStatus) {
  // The request count is kept to prove that a search over zero tuners answers -1 without asking
  // the device anything.
  const size_t before = device.control_requests().size();
  EXPECT_EQ(table().catalog_homerun_find_available_tuner(handle, 0), -1);
  EXPECT_EQ(device.control_requests().size(), before);

  FixtureTunerDevice::Tuner locked;
  locked.lockkey = 5;
  locked.status = "ch=auto:5 lock=qam256 ss=80 snq=70 seq=100 bps=1000 pps=10";
  device.set_tuner(0, locked);
  // Tuner 0 now reports key 5, so the search moves on to tuner 1. Once that is locked as well, the
  // same search finds nothing and gives -1.
  EXPECT_EQ(table().catalog_homerun_find_available_tuner(handle, 2), 1);
  device.set_tuner(1, locked);
  EXPECT_EQ(table().catalog_homerun_find_available_tuner(handle, 2), -1);

  vyk_tuner_status status{};
  ASSERT_EQ(table().catalog_homerun_get_tuner_status(handle, 0, &status), 1);
  ASSERT_NE(status.channel, nullptr);
  EXPECT_STREQ(status.channel, "auto:5");
  EXPECT_STREQ(status.lock, "qam256");
  EXPECT_EQ(status.ss, 80);
  EXPECT_EQ(status.snq, 70);
  EXPECT_EQ(status.seq, 100);
  EXPECT_EQ(status.bps, 1000);
  EXPECT_EQ(status.pps, 10);
  // This flag comes from the status text: lock is "qam256" rather than "none" and bps is 1000. The
  // lock key 5 has no part in it.
  EXPECT_EQ(status.locked, 1);
  // Must come before the record is used again, because the next status call overwrites both
  // pointers without freeing them.
  table().catalog_homerun_free_tuner_status(&status);
  EXPECT_EQ(status.channel, nullptr);
  EXPECT_EQ(status.lock, nullptr);

  // An unknown tuner is refused: the record comes back empty.
  ASSERT_EQ(table().catalog_homerun_get_tuner_status(handle, 7, &status), 1);
  EXPECT_EQ(status.channel, nullptr);
  EXPECT_EQ(status.locked, 0);
  // Only a null handle or record gives 0. A refused tuner gave 1 above, so callers have to look at
  // the channel to know whether there is a status.
  EXPECT_EQ(table().catalog_homerun_get_tuner_status(handle, 0, nullptr), 0);
  EXPECT_EQ(table().catalog_homerun_get_tuner_status(nullptr, 0, &status), 0);
}

// Each scripted fault: the error the exchange reports and whether the
// connection survives it.
TEST_F(HomerunControlTest, ScriptedFaults) {
  struct Case {
    ControlFault fault;
    bool success;
    const char* error;
    bool stays_connected;
  };
  // The rows that keep the connection are those where a whole frame was read, even if its contents
  // were then rejected. An announced length beyond the limit, or no answer before the deadline,
  // closes it.
  const Case cases[] = {
      {ControlFault::kSplitReply, true, "", true},
      {ControlFault::kBadCrc, true, "", true},
      {ControlFault::kWrongType, false, "Unexpected response type", true},
      {ControlFault::kZeroNameLength, false, "Incomplete response", true},
      {ControlFault::kOverlongNameLength, false, "Incomplete response", true},
      {ControlFault::kOverlongFrame, false, "Response too long", false},
      {ControlFault::kNoReply, false, "No response", false},
      {ControlFault::kLateReply, false, "No response", false},
  };
  // The cast reaches the class itself, because the table functions do not pass on the error text
  // that is compared here.
  auto& control = *static_cast<HomerunControl*>(handle);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    // An earlier row may have closed the connection; reconnecting makes each row start from the
    // same state.
    if (!control.is_connected()) {
      ASSERT_TRUE(control.connect("127.0.0.1", device.control_port()));
    }
    // The fault has to be queued before the request that is meant to meet it.
    device.push_fault(c.fault);
    ControlReply reply = control.get_variable(0, "lockkey");
    EXPECT_EQ(reply.success, c.success);
    EXPECT_EQ(reply.error, c.error);
    if (c.success) {
      EXPECT_EQ(reply.value, "none");
    }
    EXPECT_EQ(control.is_connected(), c.stays_connected);
  }

  // The late reply to the lock key reading went to the closed connection:
  // the next exchange sees only its own answer.
  FixtureTunerDevice::Tuner tuned;
  tuned.target = "udp://127.0.0.1:5000";
  device.set_tuner(0, tuned);
  ASSERT_TRUE(control.connect("127.0.0.1", device.control_port()));
  ControlReply reply = control.get_variable(0, "target");
  EXPECT_TRUE(reply.success);
  EXPECT_EQ(reply.value, "udp://127.0.0.1:5000");

  // Without an answer the status call still succeeds, with an empty record.
  device.push_fault(ControlFault::kNoReply);
  vyk_tuner_status status{};
  EXPECT_EQ(table().catalog_homerun_get_tuner_status(handle, 0, &status), 1);
  EXPECT_EQ(status.channel, nullptr);
  EXPECT_EQ(status.lock, nullptr);
}

// Walks one handle through its states: never connected, connected, disconnected, connected again,
// and left behind by a device that went away. Null handles come first and must give each
// function's failure value, 0, -1 or null, or do nothing.
TEST(HomerunConnection, HandleLifecycleAndFailures) {
  EXPECT_EQ(table().catalog_homerun_is_connected(nullptr), 0);
  EXPECT_EQ(table().catalog_homerun_connect(nullptr, "127.0.0.1", 1), 0);
  EXPECT_EQ(table().catalog_homerun_get_lockkey(nullptr, 0), nullptr);
  EXPECT_EQ(table().catalog_homerun_find_available_tuner(nullptr, 2), -1);
  table().catalog_homerun_disconnect(nullptr);
  table().catalog_homerun_destroy(nullptr);

  void* handle = table().catalog_homerun_create();
  ASSERT_NE(handle, nullptr);
  // A null host is refused before the handle is touched, so the following calls find it
  // unconnected.
  EXPECT_EQ(table().catalog_homerun_connect(handle, nullptr, 1), 0);
  EXPECT_EQ(static_cast<HomerunControl*>(handle)->get_variable(0, "lockkey").error, "Not connected");
  EXPECT_EQ(table().catalog_homerun_acquire_lock(handle, 0, 1), 0);

  int port = 0;
  {
    // The inner scope destroys the device while the handle is still connected; the port is kept
    // outside for the attempt that follows.
    FixtureTunerDevice device;
    port = device.control_port();
    // "localhost" is not a dotted address, so this connect goes through getaddrinfo, unlike the
    // one by number below.
    ASSERT_EQ(table().catalog_homerun_connect(handle, "localhost", port), 1);
    EXPECT_EQ(table().catalog_homerun_is_connected(handle), 1);
    table().catalog_homerun_disconnect(handle);
    EXPECT_EQ(table().catalog_homerun_is_connected(handle), 0);
    ASSERT_EQ(table().catalog_homerun_connect(handle, "127.0.0.1", port), 1);
  }
  // The device is gone: a new connect fails and leaves the handle unconnected.
  EXPECT_EQ(table().catalog_homerun_connect(handle, "127.0.0.1", port), 0);
  // connect() drops the old socket before it tries the new one, so the failure does not leave the
  // earlier connection in place.
  EXPECT_EQ(table().catalog_homerun_is_connected(handle), 0);
  table().catalog_homerun_destroy(handle);
}

// Looked up where no name server can be reached, so that the lookup never
// leaves the machine.
TEST(HomerunConnection, UnresolvableNameFails) {
  testing_support::NetworkNamespaces network(0, /*default_route=*/false);
  if (!network.available()) GTEST_SKIP() << "name lookup not tested: " << network.reason();
  void* handle = table().catalog_homerun_create();
  // Starts at a value the function cannot return, so the 0 expected below proves that the call
  // really ran.
  int32_t connected = -1;
  ASSERT_TRUE(testing_support::NetworkNamespaces::run_in(network.core(), [&] {
    connected = table().catalog_homerun_connect(handle, "no-such-tuner.invalid", kControlPort);
  }));
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(table().catalog_homerun_is_connected(handle), 0);
  table().catalog_homerun_destroy(handle);
}

// A device that never answers the connection: its address is known on the
// link but the frames go to no one, so only the handle's own limit ends the
// attempt (the system's would take minutes).
TEST(HomerunConnection, ConnectGivesUpAtItsLimit) {
  testing_support::NetworkNamespaces network(0);
  if (!network.available()) GTEST_SKIP() << "connect limit not tested: " << network.reason();
  const std::string silent = network.peer_address(7);
  // Without this fixed entry the address lookup on the link would go unanswered, and the system
  // would report the host unreachable before the handle's own limit was tested.
  ASSERT_TRUE(network.ip_in_core("neigh add " + silent + " lladdr 02:00:00:00:00:09 dev br0 nud permanent"));
  void* handle = table().catalog_homerun_create();
  int32_t connected = -1;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing_support::NetworkNamespaces::run_in(
      network.core(), [&] { connected = table().catalog_homerun_connect(handle, silent.c_str(), kControlPort); }));
  EXPECT_EQ(connected, 0);
  // Far above kConnectTimeoutMs, 5 seconds, to allow for a slow machine, yet short enough to
  // notice an attempt left to the system.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(table().catalog_homerun_is_connected(handle), 0);
  table().catalog_homerun_destroy(handle);
}

}  // namespace
}  // namespace catalog::homerun

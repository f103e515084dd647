/*
 * Tests discovery against fixture devices, first on loopback with a chosen port, then by real
 * broadcast between network namespaces. The loopback cases call discover_devices directly; the
 * broadcast goes through the function table, whose result is a JSON list. Since a call lasts its
 * whole time-out, the time-outs chosen here largely set how long the tests run.
 */
#include "homerun/discovery.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "content/content_test_fixture.h"
#include "homerun/control_packet.h"
#include "support/fixture_tuner_device.h"
#include "core_support/network_namespaces.h"

namespace catalog::homerun {
namespace {

using content_testing::table;
using content_testing::take;
using testing_support::FixtureTunerDevice;
using testing_support::FixtureTunerOptions;

sockaddr_in loopback(uint16_t port) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(port);
  return target;
}

TEST(HomerunDiscovery, RepliesOnLoopback) {
  struct Case {
    const char* label;
    int answers;
    bool junk;
    std::vector<std::string> expected;
  };
  // The second case mixes three answers with junk and still expects one address; the third sends
  // only junk, so nothing may be accepted.
  const Case cases[] = {
      {"one answer", 1, false, {"127.0.0.1"}},
      {"repeated answers count once", 3, true, {"127.0.0.1"}},
      {"short, get/set and request datagrams are no answers", 0, true, {}},
  };
  for (const auto& c : cases) {
    FixtureTunerOptions options;
    options.http = false;
    options.discovery_answers = c.answers;
    options.junk_datagrams = c.junk;
    FixtureTunerDevice device(options);
    // The time-out must leave the device time to send all its datagrams; the call uses all 600 ms
    // even after an answer has come.
    EXPECT_EQ(discover_devices(loopback(device.discovery_port()), 600), c.expected) << c.label;
    EXPECT_EQ(device.discovery_requests(), 1) << c.label;
  }
  EXPECT_EQ(address_list_json({"10.0.0.2", "10.0.0.3"}), R"(["10.0.0.2","10.0.0.3"])");
}

TEST(HomerunDiscovery, TimeoutBoundsTheCall) {
  FixtureTunerOptions options;
  options.http = false;
  FixtureTunerDevice device(options);
  auto start = std::chrono::steady_clock::now();
  // With a time-out of 0 the deadline has passed before the first wait, so the list is empty
  // although a device is there.
  EXPECT_TRUE(discover_devices(loopback(device.discovery_port()), 0).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(take(table().catalog_homerun_discover(0)), "[]");
}

TEST(HomerunDiscovery, PacketSlot) {
  int32_t length = 0;
  // The length goes out through the pointer, which may be null as the second call shows; each
  // returned packet is released with the table's own free function.
  uint8_t* packet = table().catalog_homerun_build_discover_packet(&length);
  ASSERT_NE(packet, nullptr);
  ASSERT_EQ(length, 20);
  EXPECT_EQ(Packet(packet, packet + length), discover_request_packet());
  table().zenthra_free_string(reinterpret_cast<char*>(packet));
  packet = table().catalog_homerun_build_discover_packet(nullptr);
  EXPECT_NE(packet, nullptr);
  table().zenthra_free_string(reinterpret_cast<char*>(packet));
}

// The broadcast of the table function, kept inside private namespaces: the
// core's namespace is bridged to two peers, each with a device answering on
// the discovery port.
TEST(HomerunDiscovery, BroadcastReachesDevicesInPeerNamespaces) {
  testing_support::NetworkNamespaces network(2);
  if (!network.available()) GTEST_SKIP() << "broadcast discovery not tested: " << network.reason();

  std::unique_ptr<FixtureTunerDevice> devices[2];
  for (int i = 0; i < 2; ++i) {
    // A Linux socket belongs to the network namespace it is created in, so each device is built
    // inside its peer. That also lets both use the same port.
    ASSERT_TRUE(testing_support::NetworkNamespaces::run_in(network.peer(i), [&] {
      FixtureTunerOptions options;
      options.http = false;
      options.bind_address = "0.0.0.0";
      options.discovery_port = kControlPort;
      options.device_id = 0x10000000u + static_cast<uint32_t>(i);
      // Each device answers twice, so the exact comparison below also fails if an address is
      // listed more than once.
      options.discovery_answers = 2;
      devices[i] = std::make_unique<FixtureTunerDevice>(options);
    }));
  }
  // Order follows the first answers, which the two devices race for.
  const std::string a = "\"" + network.peer_address(0) + "\"";
  // Both orders are accepted in the comparisons, with each address quoted as it stands in the
  // JSON.
  const std::string b = "\"" + network.peer_address(1) + "\"";
  // A freshly made bridge may still drop the very first frames on a loaded
  // machine, so the broadcast gets a few tries; each must find both or none.
  std::string found;
  int attempts = 0;
  // Stops at the first complete result, so a good first try costs one time-out of 1500 ms and the
  // worst case three.
  while (attempts < 3 && found != "[" + a + "," + b + "]" && found != "[" + b + "," + a + "]") {
    ++attempts;
    ASSERT_TRUE(testing_support::NetworkNamespaces::run_in(
        network.core(), [&] { found = take(table().catalog_homerun_discover(1500)); }));
  }
  EXPECT_TRUE(found == "[" + a + "," + b + "]" || found == "[" + b + "," + a + "]") << found;
  EXPECT_GE(devices[0]->discovery_requests(), 1);
  // One call sends one request, so a device can have seen no more requests than there were
  // attempts; fewer is allowed, since early frames may be lost.
  EXPECT_LE(devices[0]->discovery_requests(), attempts);
  EXPECT_GE(devices[1]->discovery_requests(), 1);
  EXPECT_LE(devices[1]->discovery_requests(), attempts);
}

}  // namespace
}  // namespace catalog::homerun

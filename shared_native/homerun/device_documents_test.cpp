/*
 * Tests the device documents and the adding of a device, partly through the function table and
 * partly by direct calls. A fixture device on loopback serves the documents, and a closed port
 * stands for a device that does not answer. The provider tests open a content database through the
 * table, then view the same handle as a ContentStore to see what was written.
 */
#include "homerun/device_documents.h"

#include <gtest/gtest.h>

#include <set>

#include "content/content_store.h"
#include "content/content_test_fixture.h"
#include "support/fixture_tuner_device.h"
#include "support/loopback_http_server.h"

namespace catalog::homerun {
namespace {

using content_testing::table;
using content_testing::take;
using testing_support::FixtureTunerDevice;
using testing_support::FixtureTunerOptions;

// An address where nothing listens: a server's port after it closed.
std::string dead_address() {
  uint16_t port;
  {
    // The inner block closes the server before the address is returned, so connections to the port
    // are refused as long as nothing else takes it.
    testing_support::LoopbackHttpServer server;
    port = server.port();
  }
  return "127.0.0.1:" + std::to_string(port);
}

TEST(HomerunDocuments, FetchedOverHttp) {
  FixtureTunerDevice device;
  const std::string discover = take(table().catalog_homerun_fetch_discover_json(device.http_address().c_str()));
  EXPECT_NE(discover.find(R"("FriendlyName":"Fixture Tuner")"), std::string::npos) << discover;
  EXPECT_EQ(document_text_member(discover, "DeviceID"), "1234ABC2");
  EXPECT_NE(take(table().catalog_homerun_fetch_lineup_json(device.http_address().c_str())).find("Fixture Two"),
            std::string::npos);
  // No answer gives an empty string, whereas a null address gives a null pointer; callers can tell
  // the two apart.
  EXPECT_EQ(take(table().catalog_homerun_fetch_discover_json(dead_address().c_str())), "");
  EXPECT_EQ(table().catalog_homerun_fetch_discover_json(nullptr), nullptr);
  EXPECT_EQ(table().catalog_homerun_fetch_lineup_json(nullptr), nullptr);
}

// The "Note" case holds the text of a FriendlyName member inside another string, which would fool
// a plain text search. The cut document and the numeric name must fall back to the address form,
// and escapes must come out decoded.
TEST(HomerunDocuments, ProviderNameFromDeviceDocument) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"FriendlyName":"Den Tuner","DeviceID":"1"})", "Den Tuner"},
      {R"({"DeviceID":"1"})", "HDHomeRun (10.0.0.7)"},
      {R"({"FriendlyName" : "Spaced"})", "Spaced"},
      {R"({"FriendlyName":"Den \"Main\" Tuner","DeviceID":"1"})", "Den \"Main\" Tuner"},
      {R"({"FriendlyName":"Caf\u00e9 \\ Loft"})", "Caf\u00e9 \\ Loft"},
      {R"({"DeviceID":"1","Note":"\"FriendlyName\":\"Fake\""})", "HDHomeRun (10.0.0.7)"},
      {R"({"FriendlyName":"Cut)", "HDHomeRun (10.0.0.7)"},
      {R"({"FriendlyName":5})", "HDHomeRun (10.0.0.7)"},
  };
  for (const auto& [json, name] : cases) EXPECT_EQ(provider_name_for_device("10.0.0.7", json), name) << json;
}

// Opens a content store for each test and closes it afterwards; records fetched through
// providers() are returned by value.
struct HomerunAddDevice : ::testing::Test {
  void SetUp() override {
    content = table().catalog_content_open((content_testing::fresh_dir() / "content.db").c_str());
    ASSERT_NE(content, nullptr);
  }
  void TearDown() override { table().catalog_content_close(content); }

  std::vector<catalog::content::ProviderRecord> providers() {
    // The table's untyped handle is the ContentStore itself, so the cast gives direct access to
    // its records.
    return static_cast<catalog::content::ContentStore*>(content)->get_all_providers();
  }

  void* content = nullptr;
};

TEST_F(HomerunAddDevice, FailuresLeaveNoLineup) {
  EXPECT_FALSE(table().catalog_homerun_add_device_as_provider(nullptr, content));
  EXPECT_FALSE(table().catalog_homerun_add_device_as_provider("127.0.0.1", nullptr));
  EXPECT_FALSE(table().catalog_homerun_add_device_as_provider(dead_address().c_str(), content));
  // All three calls fail before a provider is made, so the store must still be empty.
  EXPECT_TRUE(providers().empty());

  FixtureTunerOptions options;
  // With no usable name the provider takes its name from the address, port included.
  options.friendly_name = "";
  // The description is served but the line-up is not, so the call fails after the provider has
  // been created, and exactly that one record must remain.
  options.serve_lineup = false;
  FixtureTunerDevice device(options);
  EXPECT_FALSE(table().catalog_homerun_add_device_as_provider(device.http_address().c_str(), content));
  auto made = providers();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].name, "HDHomeRun (" + device.http_address() + ")");
  EXPECT_EQ(made[0].type, "hdhomerun");
  EXPECT_EQ(made[0].url, "http://" + device.http_address() + "/");
  EXPECT_TRUE(made[0].username.empty());
  EXPECT_TRUE(made[0].password.empty());
}

TEST_F(HomerunAddDevice, CreatesOneProviderWithItsLineup) {
  FixtureTunerDevice device;
  const std::string address = device.http_address();
  EXPECT_TRUE(table().catalog_homerun_add_device_as_provider(address.c_str(), content));
  // The repeated call must find the first provider and must not double its category or channels.
  EXPECT_TRUE(table().catalog_homerun_add_device_as_provider(address.c_str(), content));
  auto made = providers();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].name, "Fixture Tuner");
  EXPECT_EQ(made[0].url, "http://" + address + "/");
  auto* store = static_cast<catalog::content::ContentStore*>(content);
  auto categories = store->get_categories(made[0].id, "live");
  ASSERT_EQ(categories.size(), 1u);
  EXPECT_EQ(categories[0].name, "Live TV");
  auto channels = store->get_channels_by_category(categories[0].id);
  // This count is what catches channels stored twice; the set built below would hide duplicates.
  ASSERT_EQ(channels.size(), 2u);
  std::set<std::string> seen;
  // Number, name and URL are joined into one text and compared as a set, so the order in which the
  // store returns the channels does not matter.
  for (const auto& channel : channels) seen.insert(channel.channel_number + " " + channel.name + " " + channel.stream_url);
  EXPECT_EQ(seen, (std::set<std::string>{"5.1 Fixture One http://127.0.0.1:1/auto/v5.1",
                                         "7.1 Fixture Two http://127.0.0.1:1/auto/v7.1"}));
}

}  // namespace
}  // namespace catalog::homerun

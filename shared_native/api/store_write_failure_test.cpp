// A save that the disk refuses is an error that names the folder, through
// the real server, on a small file system of the test's own: nothing is
// stored half way, and once the disk has room again the same save works.

#include <simdjson.h>

#include "api/api_test_fixture.h"
#include "core_support/small_disk.h"

namespace {

using api_testing::FakeSync;

// Runs the management API over HTTP with its three databases on one small disk, so that filling
// the disk makes real writes fail.
class StoreOnSmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here passes over the test body but TearDown() still runs, which is why that one
    // checks server for null.
    if (!disk.available()) GTEST_SKIP() << disk.reason();
    content = std::make_unique<catalog::content::ContentStore>((disk.path() / "content.db").string());
    ASSERT_TRUE(content->is_open());
    settings = std::make_unique<catalog::settings::SettingsStore>((disk.path() / "settings.db").string());
    epg = catalog::epg::EpgStore::open((disk.path() / "guide.db").string());
    server = std::make_shared<vp::VodProxyServer>([](const std::string&) {});
    api = catalog::api::ManagementApi::create(content.get(), epg.get(), settings.get(), std::make_shared<FakeSync>());
    api->register_routes(server);
    ASSERT_TRUE(server->start(0));
  }
  void TearDown() override {
    // The order matters: the server stops first so that no request is running, and the API goes
    // before the stores because it holds plain pointers to them.
    if (server) server->stop();
    api.reset();
    epg.reset();
    settings.reset();
    content.reset();
  }
  // Sends any method with a JSON body, PUT as well as POST.
  vp::test::CurlResult post(const std::string& method, const std::string& path, const std::string& body) {
    return vp::test::curl_request(server->base_url() + path, method, body, {"Content-Type: application/json"});
  }
  static std::string error_of(const std::string& body) {
    simdjson::dom::parser parser;
    std::string_view error;
    if (parser.parse(body)["error"].get(error) != simdjson::SUCCESS) return {};
    // The view points into the parser's memory, which ends with this function, so the text is
    // copied.
    return std::string(error);
  }

  // Declared first and so destroyed last, after the members whose files lie on it.
  testing_support::SmallDisk disk{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::unique_ptr<catalog::content::ContentStore> content;
  std::unique_ptr<catalog::settings::SettingsStore> settings;
  std::unique_ptr<catalog::epg::EpgStore> epg;
  std::shared_ptr<vp::VodProxyServer> server;
  std::shared_ptr<catalog::api::ManagementApi> api;
};

const std::string kPlaylist =
    "{\"name\":\"Full List\",\"type\":\"m3u\",\"m3u_url\":\"http://127.0.0.1:9/a.m3u\",\"enabled\":false}";

// Refuses a new provider and then an edit, and repeats a save after each refusal to show that the
// store still works once there is room.
TEST_F(StoreOnSmallDisk, ASaveOnAFullDiskIsRefusedWithTheDiskNamed) {
  disk.fill();
  auto refused = post("POST", "/api/v1/providers", kPlaylist);
  EXPECT_EQ(refused.status, 507) << refused.body;
  EXPECT_EQ(error_of(refused.body),
            "Could not save the provider: the disk holding " + disk.path().string() +
                " is full. Free some space and try again");
  // The refused insert must not leave a row behind, or the same save below could meet its own
  // leftover.
  EXPECT_TRUE(content->get_all_providers().empty());

  disk.empty();
  auto saved = post("POST", "/api/v1/providers", kPlaylist);
  ASSERT_EQ(saved.status, 200) << saved.body;
  const int64_t id = content->get_provider_id("Full List");
  ASSERT_GT(id, 0);

  // An edit the full disk refuses leaves the stored row as it was.
  disk.fill();
  // The new address is over 3000 characters long, so the edit needs more room than the row it
  // would replace.
  auto edit = post("PUT", "/api/v1/providers/" + std::to_string(id),
                   "{\"id\":" + std::to_string(id) + ",\"m3u_url\":\"http://127.0.0.1:9/" + std::string(3000, 'b') +
                       "\"}");
  EXPECT_EQ(edit.status, 507) << edit.body;
  EXPECT_EQ(content->get_provider(id)->m3u_url, "http://127.0.0.1:9/a.m3u");
  disk.empty();
  // Only the name is sent this time, and the edit must go through on the same row that the full
  // disk protected from change.
  EXPECT_EQ(post("PUT", "/api/v1/providers/" + std::to_string(id), "{\"id\":" + std::to_string(id) +
                                                                    ",\"name\":\"Renamed\"}")
                .status,
            200);
  EXPECT_EQ(content->get_provider(id)->name, "Renamed");
}

}  // namespace

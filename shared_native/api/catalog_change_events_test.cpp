// Word of changed content reaches the progress socket's clients, whichever
// handle on the database wrote it: the API's own routes, or another handle
// on the same file as each window's worker holds one.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "api/catalog_test_fixture.h"
#include "content/content_changes.h"

namespace {

using api_testing::CatalogFixture;

class ChangeEvents : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    fd = vp::test::ws_connect(server->port(), "/ws").first;
    ASSERT_GE(fd, 0);
    timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ASSERT_TRUE(vp::test::eventually([&] { return server->websocket_client_count() == 1; }));
  }
  void TearDown() override {
    ::close(fd);
    CatalogFixture::TearDown();
  }
  // The next "catalog_changed" frame (sync progress frames are passed over).
  std::string next_change() {
    for (;;) {
      auto frame = vp::test::read_frame(fd);
      if (!frame) return "";
      if (frame->payload.find("\"catalog_changed\"") != std::string::npos) return frame->payload;
    }
  }
  static std::string change(const std::string& what, int64_t provider_id) {
    return "{\"type\":\"catalog_changed\",\"data\":{\"what\":\"" + what + "\",\"provider_id\":\"" +
           std::to_string(provider_id) + "\"}}";
  }
  int fd = -1;
};

TEST_F(ChangeEvents, EveryWriterOfTheFileIsHeardOnTheSocket) {
  auto saved = call("POST", "/api/v1/providers", std::string("{\"name\":\"Phone M3U\",\"type\":\"m3u\","
                                                             "\"url\":\"http://127.0.0.1:9/list.m3u\"}"));
  ASSERT_EQ(saved.status, 200);
  const int64_t added = content->get_provider_id("Phone M3U");
  EXPECT_EQ(next_change(), change("providers", added));

  // Another handle on the same file, as a window's worker holds one.
  catalog::content::ContentStore window(content->path());
  window.set_category_hidden(provider, "vod", "Films", true);
  EXPECT_EQ(next_change(), change("filters", provider));
  window.add_favorite(provider, "live", 100, "", "News One", "");
  EXPECT_EQ(next_change(), change("favorites", provider));
  window.prune_provider(added);
  EXPECT_EQ(next_change(), change("providers", added));

  // A filter saved whole is one change, however many flags it writes.
  auto put = call("PUT", "/api/v1/providers/" + std::to_string(other) + "/filters",
                  std::string("{\"hiddenCategories\":[\"News\",\"Films\",\"Shows\"],\"hiddenChannels\":{}}"));
  ASSERT_EQ(put.status, 200);
  EXPECT_EQ(next_change(), change("filters", other));
  window.remove_favorite(provider, "live", 100, "");
  EXPECT_EQ(next_change(), change("favorites", provider)) << "nothing else came between";
}

TEST_F(ChangeEvents, AnotherDatabaseIsNotThisOnesChange) {
  testing_support::ScopedTempDir elsewhere{"api-elsewhere"};
  catalog::content::ContentStore stranger(elsewhere.file("content.db"));
  stranger.create_or_get_provider("Stranger", "xtream", "http://127.0.0.1:9", "u", "p");
  content->set_category_hidden(provider, "live", "News", true);
  EXPECT_EQ(next_change(), change("filters", provider));
}

}  // namespace

// The live-session functions of the table on a real proxy: start by URL,
// the IPTV logging switch reaching this proxy's log, stop.

#include <gtest/gtest.h>

#include "frame/vyk_functions.h"
#include "testing/loopback_http_server.h"
#include "testing/test_files.h"
#include "vp/proxy_test_support.h"

namespace vp {
namespace {

TEST(LiveSlotsTest, StartUrlLoggingSwitchAndStop) {
  testing_support::ScopedTempDir cache("live-slots");
  testing_support::LoopbackHttpServer upstream(
      [](const testing_support::RecordedRequest&) { return testing_support::reply(200, std::string(188 * 100, 'G')); });
  vp::test::TableProxy proxy(cache.path().string());
  ASSERT_NE(proxy.handle(), nullptr);
  EXPECT_EQ(vod_proxy_iptv_start_url(proxy.handle(), 4, 12, nullptr), nullptr);
  vod_proxy_set_iptv_logging_enabled(proxy.handle(), true);
  EXPECT_TRUE(proxy.logged("[Core] IPTV logging enabled"));
  std::string local = vp::test::take_text(vod_proxy_iptv_start_url(proxy.handle(), 4, 12, upstream.url("/s.ts").c_str()));
  EXPECT_EQ(local, proxy.url("/live/4/12"));
  ASSERT_NE(proxy.core().live_sessions().find("4_12"), nullptr);
  // The switched-on log forwards debug records of this proxy's sessions into its log.
  EXPECT_TRUE(proxy.logged("[IPTV]"));
  vod_proxy_iptv_seek_ts(proxy.handle(), 4, 12, 1700000000);  // no such provider: logged, nothing changes
  EXPECT_TRUE(proxy.logged("Failed to generate timeshift URL for seek"));
  vod_proxy_iptv_stop(proxy.handle(), 4, 12);
  EXPECT_EQ(proxy.core().live_sessions().find("4_12"), nullptr);
}

}  // namespace
}  // namespace vp

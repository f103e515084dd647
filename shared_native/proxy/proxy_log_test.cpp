#include "proxy/proxy_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/credential_mask.h"

using vp::ProxyLog;

namespace {

struct Received {
  std::vector<std::string> lines;
  static void callback(char* line, void* user_data) {
    static_cast<Received*>(user_data)->lines.emplace_back(line);
    std::free(line);
  }
};

}  // namespace

TEST(ProxyLogLevels, LineLevelsAgainstThreshold) {
  struct Case {
    int32_t threshold;
    const char* line;
    bool delivered;
  };
  const Case cases[] = {
      {2, "[D] debug", true},         {2, "[T] trace", false},       {1, "[D] debug", false},
      {1, "[Core] Clearing all cache", true}, {0, "[E] failed", true}, {0, "[I] info", false},
      {0, "[Core] normal", false},    {3, "[T] trace", true},        {-1, "[E] failed", false},
      {1, "[D", true},                {1, "", true},                 {1, "no tag", true},
      {1, "[Dx debug-like", true},    {1, "[IPTV][DEBUG][s][c] m", true},
  };
  for (const auto& c : cases) {
    ProxyLog log;
    Received received;
    log.set_level(c.threshold);
    log.set_c_callback(&Received::callback, &received);
    log.set_running(true);
    log.emit(c.line);
    EXPECT_EQ(received.lines.size(), c.delivered ? 1u : 0u) << c.threshold << " " << c.line;
  }
}

TEST(ProxyLogDelivery, OnlyWhileRunningAndWithCallback) {
  ProxyLog log;
  Received received;
  log.set_c_callback(&Received::callback, &received);
  log.emit("[Core] before start");
  log.set_running(true);
  log.emit("[Core] running");
  log.set_c_callback(nullptr, nullptr);
  log.emit("[Core] no callback");
  log.set_c_callback(&Received::callback, &received);
  log.set_callback([](const std::string&) { throw std::runtime_error("receiver failed"); });
  log.emit("[Core] swallowed");
  log.set_c_callback(&Received::callback, &received);
  log.emit("[Core] after a throwing callback");
  log.stop();
  log.set_c_callback(&Received::callback, &received);
  log.emit("[Core] after stop");
  EXPECT_EQ(received.lines, (std::vector<std::string>{"[Core] running", "[Core] after a throwing callback"}));
}

// Writers build a line only when listening says it would be delivered.
TEST(ProxyLogDelivery, ListeningMatchesDelivery) {
  ProxyLog log;
  Received received;
  log.set_level(1);
  log.set_c_callback(&Received::callback, &received);
  EXPECT_FALSE(log.listening(1));  // not running yet
  log.set_running(true);
  EXPECT_TRUE(log.listening(1));
  EXPECT_TRUE(log.listening(0));
  EXPECT_FALSE(log.listening(2));  // above the threshold
  log.set_level(2);
  EXPECT_TRUE(log.listening(2));
  log.set_c_callback(nullptr, nullptr);
  EXPECT_FALSE(log.listening(1));
  log.set_c_callback(&Received::callback, &received);
  log.stop();
  EXPECT_FALSE(log.listening(1));
}

TEST(ProxyLogMasking, UrlsCutToOrigin) {
  struct Case {
    const char* line;
    const char* masked;
  };
  const Case cases[] = {
      {"[Http] Fetching http://panel.example:8080/live/alice/s3cret/1203.ts now",
       "[Http] Fetching http://panel.example:8080 now"},
      {"[Http] HTTPS://user:pw@cdn.example/a?token=x\tnext", "[Http] HTTPS://cdn.example\tnext"},
      {"url=https://h.example?x=1#y", "url=https://h.example"},
      {"two http://a.example/1 and http://b.example:81/2", "two http://a.example and http://b.example:81"},
      {"[Core] no url here", "[Core] no url here"},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog::log::mask_credentials(c.line, catalog::log::UrlDetail::kOrigin), c.masked);

  ProxyLog log;
  Received received;
  log.set_c_callback(&Received::callback, &received);
  log.set_running(true);
  log.emit("[Http] GET http://u:p@panel.example:8080/movie/u/p/1.mkv password=hunter2");
  ASSERT_EQ(received.lines.size(), 1u);
  EXPECT_EQ(received.lines[0].find("hunter2"), std::string::npos);
  EXPECT_EQ(received.lines[0].find("/movie"), std::string::npos);
  EXPECT_EQ(received.lines[0].rfind("[Http] GET http://panel.example:8080 password=", 0), 0u);
}

TEST(ProxyLogIptv, RecordFormatting) {
  vp::LogEntry warn{0, "7_1203", "ProxyManager", 2, "Restarting", {{"reason", "url_changed"}}};
  EXPECT_EQ(ProxyLog::format_iptv_entry(warn), "[IPTV][WARN][7_1203][ProxyManager] Restarting {reason: url_changed}");
  vp::LogEntry odd{0, "s", "c", 7, "m", {}};
  EXPECT_EQ(ProxyLog::format_iptv_entry(odd), "[IPTV][s][c] m");
  vp::LogEntry bare{0, "", "", 1, "m", {}};
  EXPECT_EQ(ProxyLog::format_iptv_entry(bare), "[IPTV][INFO][][] m");
  vp::LogEntry sorted{0, "s", "c", 0, "m", {{"b", "2"}, {"a", "1"}}};
  EXPECT_EQ(ProxyLog::format_iptv_entry(sorted), "[IPTV][DEBUG][s][c] m {a: 1, b: 2}");
  // An IPTV line is a normal line whatever the record's level.
  EXPECT_EQ(ProxyLog::line_level(ProxyLog::format_iptv_entry(sorted)), 1);
}

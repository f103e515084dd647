// Account details in upstream URLs never reach any log path of the core: the
// log sink behind the function table, the internal logger, the streaming
// proxy's log (its callback and what it hands the logger) and the live
// diagnostic log (what /debug/iptv/logs answers), the last fed by the real
// adapters fetching from a loopback peer that fails them.

#include <gtest/gtest.h>

#include <regex>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/credential_mask.h"
#include "frame/log_sink.h"
#include "frame/logger.h"
#include "proxy/live/hls_adapter.h"
#include "proxy/live/http_ts_adapter.h"
#include "proxy/live/iptv_log.h"
#include "proxy/proxy_log.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"
#include "support/wait_until.h"

namespace vp {
namespace {

using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;

constexpr const char* kSecrets[] = {"accountname123", "secretpass", "secrettoken", "plexsecret", "otheruser"};

// Every form an account travels in, each URL long enough that a cut at 32 or
// 64 characters falls inside or right after the credential.
std::vector<std::string> credential_urls(const std::string& origin_host) {
  return {
      "http://accountname123:secretpass@" + origin_host + "/live/1203.ts",
      "http://" + origin_host + "/live/accountname123/secretpass/1203.ts",
      "http://" + origin_host + "/movie/accountname123/secretpass/55.mkv",
      "http://" + origin_host + "/series/accountname123/secretpass/77.mp4",
      "http://" + origin_host + "/timeshift/accountname123/secretpass/60/2024-01-01:10-00/5.ts",
      "http://" + origin_host + "/get.php?username=accountname123&password=secretpass&type=m3u_plus",
      "https://" + origin_host + "/hls/seg.ts?token=secrettoken",
      "https://" + origin_host + "/library/parts/1?X-Plex-Token=plexsecret",
      "http://" + origin_host + "/player_api.php?user=otheruser&pass=secretpass",
  };
}

void expect_no_secret(const std::string& text, const std::string& where) {
  for (const char* secret : kSecrets) EXPECT_EQ(text.find(secret), std::string::npos) << where << ": " << text;
}

TEST(LogMasking, EveryTextLogPathMasksEveryUrlForm) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::vector<std::string> reported;
  catalog::log::LogSink sink(out, err, [] { return int64_t(0); },
                             [&](const std::string& context, const std::string& message) {
                               reported.push_back(context + " " + message);
                             });
  catalog::log::Logger logger(out);
  logger.start_once("DEBUG");
  ProxyLog proxy_log;
  proxy_log.set_logger(&logger);
  std::vector<std::string> proxy_lines;
  proxy_log.set_callback([&](const std::string& line) { proxy_lines.push_back(line); });
  proxy_log.set_running(true);
  proxy_log.set_level(3);
  IptvLog iptv;
  iptv.set_min_level(kIptvDebug);

  int n = 0;
  for (const std::string& url : credential_urls("panel.example:8080")) {
    const std::string text = "fetch " + std::to_string(++n) + " of " + url + " failed";
    sink.log(1, url.c_str(), text.c_str());
    sink.log(3, "Fetch", text.c_str());
    logger.write(catalog::log::kWarning, text, url);
    proxy_log.emit("[D] " + text);
    proxy_log.emit("[Http] " + text);
    // The adapters' session field and segment metadata are cut texts.
    iptv.log(adapter_log_session(url), "HlsAdapter", kIptvWarning, text,
             {{"segment_url", catalog::log::masked_prefix(url, 64, catalog::log::UrlDetail::kOrigin)},
              {"raw_url", url}});
    // A text some caller cut before logging it: an authority that cannot be
    // host and port is no place to show.
    iptv.log(url.substr(0, 32), "HttpTsAdapter", kIptvInfo, url.substr(0, 40));
    // A cut of the masked text keeps nothing the whole text did not show.
    for (size_t limit : {20u, 32u, 40u, 64u}) {
      expect_no_secret(catalog::log::masked_prefix(url, limit), "masked_prefix");
      expect_no_secret(catalog::log::masked_prefix(url, limit, catalog::log::UrlDetail::kOrigin), "masked_prefix");
    }
  }
  for (const auto& entry : iptv.entries("", IptvLog::kMaxEntries)) proxy_log.emit_iptv(entry);

  proxy_log.flush();
  const std::string out_text = testing_support::read_all(out);
  const std::string err_text = testing_support::read_all(err);
  EXPECT_NE(out_text.find("fetch 9 of"), std::string::npos);
  EXPECT_TRUE(std::regex_search(
      out_text, std::regex(R"(\[INFO\]\[VodProxy\] \[\+\d+\.\d{3}s\] \[Http\] fetch 9 of http://panel\.example:8080 failed)")))
      << out_text;
  EXPECT_TRUE(std::regex_search(out_text, std::regex(R"(\[WARN\]\[IPTV\] \[\+\d+\.\d{3}s\] \[)"))) << out_text;
  EXPECT_NE(err_text.find("fetch 9 of"), std::string::npos);
  expect_no_secret(out_text, "stdout lines");
  expect_no_secret(err_text, "stderr lines");
  for (const auto& line : reported) expect_no_secret(line, "error report");
  ASSERT_EQ(proxy_lines.size(), 4u * 9u);
  for (const auto& line : proxy_lines) expect_no_secret(line, "proxy log");
  const std::string debug_answer = iptv.to_json("", IptvLog::kMaxEntries);
  EXPECT_NE(debug_answer.find("panel.example:8080"), std::string::npos);
  expect_no_secret(debug_answer, "/debug/iptv/logs");
  std::fclose(out);
  std::fclose(err);
}

TEST(LogMasking, TheAdaptersLogNoAccountOfTheirUpstream) {
  // Playlists answer; every segment and every stream fails, so the adapters
  // write their warnings with the segment URL and their start lines.
  LoopbackHttpServer upstream([](const RecordedRequest& request) {
    if (request.target.find(".m3u8") != std::string::npos) {
      return testing_support::reply(200,
                                    "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:1\n"
                                    "#EXTINF:1,\n/live/accountname123/secretpass/seg1.ts?token=secrettoken\n",
                                    "application/vnd.apple.mpegurl");
    }
    return testing_support::reply(404, "no");
  });
  const std::string host = "127.0.0.1:" + std::to_string(upstream.port());
  auto log = std::make_shared<IptvLog>();
  log->set_min_level(kIptvDebug);
  std::vector<std::unique_ptr<UpstreamAdapter>> adapters;
  adapters.push_back(std::make_unique<HlsAdapter>(
      "http://accountname123:secretpass@" + host + "/live/accountname123/secretpass/1.m3u8", log));
  adapters.push_back(std::make_unique<HttpTsAdapter>("http://accountname123:secretpass@" + host + "/a.ts", log));
  adapters.push_back(std::make_unique<HttpTsAdapter>(
      "http://" + host + "/live/accountname123/secretpass/1203.ts?password=secretpass", log));
  for (auto& adapter : adapters) adapter->start();
  const auto logged = [&](const char* text) {
    return log->to_json("", IptvLog::kMaxEntries).find(text) != std::string::npos;
  };
  EXPECT_TRUE(testing_support::wait_until([&] { return logged("Segment download failed"); }, 30000));
  for (auto& adapter : adapters) adapter->stop();
  const std::string answer = log->to_json("", IptvLog::kMaxEntries);
  EXPECT_NE(answer.find("segment_url"), std::string::npos);
  EXPECT_NE(answer.find(host), std::string::npos);
  expect_no_secret(answer, "/debug/iptv/logs");
}

}  // namespace
}  // namespace vp

#include "frame/error_report.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "frame/vyk_functions.h"
#include "settings/settings_store.h"
#include "support/loopback_http_server.h"
#include "support/nginx_server.h"
#include "support/test_files.h"

using catalog::log::ErrorReporter;
using testing_support::CannedResponse;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;

TEST(ErrorReport, BodyIsValidJsonWithTheThreeMembers) {
  const std::string body = ErrorReporter::build_body("ctx \"x\"", "say \"hi\"\\\n\x01");
  EXPECT_EQ(body, R"({"msg":"say \"hi\"\\\n\u0001","context":"ctx \"x\"","buildTime":"native"})");
  simdjson::dom::parser parser;
  auto doc = parser.parse(body);
  ASSERT_EQ(doc.error(), simdjson::SUCCESS);
  EXPECT_EQ(std::string_view(doc["msg"]), "say \"hi\"\\\n\x01");
}

TEST(ErrorReport, NothingIsSentWithoutAnEndpoint) {
  ErrorReporter reporter("");
  EXPECT_FALSE(reporter.submit("c", "m"));
}

// The user's choice gates every report: off (the start) sends nothing to a
// listening sink, on sends the next report, off again drops the rest.
TEST(ErrorReport, ReportsLeaveOnlyWhileTheUserAllowsIt) {
  LoopbackHttpServer server;
  ErrorReporter reporter(server.url("/error.php"));
  EXPECT_FALSE(reporter.enabled());
  EXPECT_FALSE(reporter.submit("App", "while off"));
  reporter.set_enabled(true);
  EXPECT_TRUE(reporter.submit("App", "while on"));
  const auto requests = server.wait_for_requests(1, 5000);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"msg":"while on","context":"App","buildTime":"native"})");
  reporter.set_enabled(false);
  EXPECT_FALSE(reporter.submit("App", "off again"));
}

// The settings store carries the choice to the process's reporter, both when
// the key is written and when a store opens over a stored value.
TEST(ErrorReport, TheSettingsStoreTellsTheProcessReporter) {
  const std::string path = ::testing::TempDir() + "error_report_settings.sqlite";
  std::remove(path.c_str());
  ErrorReporter& process = ErrorReporter::process();
  {
    catalog::settings::SettingsStore store(path);
    EXPECT_FALSE(process.enabled());
    store.set_bool("error_reporting_enabled", true);
    EXPECT_TRUE(process.enabled());
    store.set("other_key", "false");
    EXPECT_TRUE(process.enabled());
  }
  process.set_enabled(false);
  {
    catalog::settings::SettingsStore reopened(path);
    EXPECT_TRUE(process.enabled());
    reopened.set("error_reporting_enabled", "false");
    EXPECT_FALSE(process.enabled());
  }
  std::remove(path.c_str());
}

TEST(ErrorReport, PostsToTheEndpointInTheBackground) {
  LoopbackHttpServer server;
  ErrorReporter reporter(server.url("/error.php"));
  reporter.set_enabled(true);
  EXPECT_TRUE(reporter.submit("player", "stream failed"));
  const auto requests = server.wait_for_requests(1, 5000);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/error.php");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"msg":"stream failed","context":"player","buildTime":"native"})");
}

// A stalled endpoint must never hold up the thread that logs: submissions
// return at once and the queue stays bounded.
TEST(ErrorReport, StalledEndpointNeitherBlocksNorGrowsTheQueue) {
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  LoopbackHttpServer server([&](const RecordedRequest&) {
    std::unique_lock<std::mutex> lock(mutex);
    released_cv.wait(lock, [&] { return released; });
    return CannedResponse{};
  });
  {
    ErrorReporter reporter(server.url("/error.php"), 2);
    reporter.set_enabled(true);
    int accepted = 0;
    for (int i = 0; i < 20; ++i) accepted += reporter.submit("c", "m" + std::to_string(i)) ? 1 : 0;
    // One report in flight at most, two waiting.
    EXPECT_LE(accepted, 3);
    EXPECT_GE(accepted, 2);
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    released_cv.notify_all();
    const auto requests = server.wait_for_requests(static_cast<size_t>(accepted), 10000);
    EXPECT_EQ(requests.size(), static_cast<size_t>(accepted));
  }
}

// Reports to an https endpoint trust the CA bundle handed to the reporter,
// and the table's CA bundle reaches the process's reporter.
TEST(ErrorReport, AnHttpsEndpointIsTrustedThroughTheCaBundleHandedIn) {
  testing_support::ScopedTempDir temp("error-report-tls");
  const auto certs = testing_support::make_test_certificates(temp.path().string());
  LoopbackHttpServer sink;
  testing_support::NginxOptions options;
  options.root = temp.path().string();
  options.cert_file = certs.cert_file;
  options.key_file = certs.key_file;
  options.extra_server = "location = /error.php { proxy_pass http://127.0.0.1:" + std::to_string(sink.port()) + "; }";
  testing_support::NginxServer nginx(options);

  {
    ErrorReporter untrusted(nginx.url("/error.php"));
    untrusted.set_enabled(true);
    EXPECT_TRUE(untrusted.submit("App", "untrusted"));
  }  // its worker has sent (and failed) before the reporter goes
  ErrorReporter reporter(nginx.url("/error.php"));
  reporter.set_enabled(true);
  reporter.set_ca_bundle(certs.ca_file);
  EXPECT_TRUE(reporter.submit("App", "trusted"));
  const auto requests = sink.wait_for_requests(1, 10000);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"msg":"trusted","context":"App","buildTime":"native"})");

  catalog_http_set_ca_bundle(certs.ca_file.c_str());
  EXPECT_EQ(ErrorReporter::process().ca_bundle(), certs.ca_file);
  catalog_http_set_ca_bundle(nullptr);
  EXPECT_EQ(ErrorReporter::process().ca_bundle(), "");
}

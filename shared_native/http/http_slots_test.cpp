// The HTTP functions as a caller of the table sees them: JSON results,
// the stand-alone fetches, the login test and TLS against a real peer.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <filesystem>
#include <fstream>

#include "frame/vyk_functions.h"
#include "http/http_json.h"
#include "http/url_fetch.h"
#include "http/xtream_login_check.h"
#include "support/loopback_http_server.h"
#include "support/nginx_server.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using catalog::http::HeaderMap;
using testing_support::CannedResponse;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;

namespace {

// Takes a returned text and parses it; the text is freed.
struct ParsedResult {
  explicit ParsedResult(char* json) {
    // A constructor cannot use the fatal ASSERT macros, so a null text is recorded as a failure
    // and the early return keeps it from being copied.
    EXPECT_NE(json, nullptr);
    if (!json) return;
    // Copied before the free, since the text is needed again for the failure message and for
    // checks on the raw JSON.
    text = json;
    zenthra_free_string(json);
    EXPECT_EQ(parser.parse(text).get(root), simdjson::SUCCESS) << text;
  }
  // The simdjson conversions throw when a member is missing or has another type, so a malformed
  // result ends the test with an exception instead of passing as a default value.
  int64_t status() { return int64_t(root["statusCode"]); }
  std::string str(const char* key) { return std::string(std::string_view(root[key])); }
  bool cache_hit() { return bool(root["cacheHit"]); }

  std::string text;
  // root points into memory held by the parser, so both live in the same object and a root must
  // not be used after its ParsedResult is gone.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
};

uint16_t closed_port() {
  // A server that is gone leaves a port nobody listens on.
  auto server = std::make_unique<LoopbackHttpServer>();
  const uint16_t port = server->port();
  // The server has to be destroyed before the port is handed out; until then a connection to it
  // would succeed.
  server.reset();
  return port;
}

TEST(HttpSlots, GetReturnsTheWholeResultAsJson) {
  LoopbackHttpServer server([](const RecordedRequest&) {
    CannedResponse resp = testing_support::reply(201, "line \"one\"\n");
    // The blanks around the value are there to be trimmed: the result below must hold "t-1".
    resp.headers = {{"X-Trace", "  t-1 "}};
    return resp;
  });
  ParsedResult result(catalog_http_get(nullptr, server.url("/j").c_str(), "{\"X-A\":\"1\",\"X-N\":5}", true, 60));
  EXPECT_EQ(result.status(), 201);
  EXPECT_EQ(result.str("body"), "line \"one\"\n");
  EXPECT_EQ(result.str("error"), "");
  EXPECT_FALSE(result.cache_hit());
  EXPECT_EQ(result.str("filePath"), "");
  EXPECT_EQ(std::string(std::string_view(result.root["headers"]["X-Trace"])), "t-1");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.at("x-a"), "1");
  EXPECT_EQ(requests[0].headers.count("x-n"), 0u);  // not a string: dropped
  // Looks at the raw text because lookups by key would not notice a change in the order of the
  // members.
  EXPECT_NE(result.text.find("\"statusCode\":201,\"body\":"), std::string::npos);
}

TEST(HttpSlots, ArgumentAndTransferFailures) {
  EXPECT_EQ(catalog_http_get(nullptr, nullptr, nullptr, false, 60), nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), "URL is null");
  EXPECT_EQ(catalog_http_post(nullptr, "", nullptr, 60), nullptr);
  EXPECT_EQ(catalog_http_download(nullptr, nullptr, nullptr, false), nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), "URL is null");

  const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed_port()) + "/x";
  // The unreadable header text counts as no headers and does not stop the request, so the error
  // seen here comes from the refused connection.
  ParsedResult result(catalog_http_get(nullptr, unreachable.c_str(), "not json", false, 10));
  EXPECT_EQ(result.status(), 0);
  EXPECT_FALSE(result.cache_hit());
  EXPECT_FALSE(result.str("error").empty());
}

TEST(HttpSlots, PostWithNullBodyAndDownloadWithoutCache) {
  LoopbackHttpServer server([](const RecordedRequest& req) { return testing_support::reply(200, "got " + req.body); });
  ParsedResult posted(catalog_http_post(server.url("/p").c_str(), nullptr, nullptr, 30));
  EXPECT_EQ(posted.str("body"), "got ");
  EXPECT_EQ(server.requests().at(0).headers.at("content-type"), "application/json");
  // The null body is sent as a real empty body with an announced length of 0.
  EXPECT_EQ(server.requests().at(0).headers.at("content-length"), "0");

  // The handler echoes the request body and a GET has none, so "got " is the whole answer. It
  // comes back in body because no cache was given.
  ParsedResult downloaded(catalog_http_download(nullptr, server.url("/d").c_str(), nullptr, true));
  EXPECT_EQ(downloaded.status(), 200);
  EXPECT_EQ(downloaded.str("body"), "got ");
  EXPECT_EQ(downloaded.str("filePath"), "");
}

TEST(HttpSlots, DownloadIntoACacheOpenedThroughTheTable) {
  testing_support::ScopedTempDir dir("http-slots-cache");
  const std::string root = dir.path().string();
  void* cache = catalog_http_cache_open((root + "/c.sqlite").c_str(), (root + "/bodies").c_str());
  ASSERT_NE(cache, nullptr);
  LoopbackHttpServer server([](const RecordedRequest&) {
    CannedResponse resp = testing_support::reply(200, "catalogue");
    // 600 seconds of freshness let the second download be answered from the file, which is why the
    // server sees a single request.
    resp.headers = {{"Cache-Control", "max-age=600"}};
    return resp;
  });
  const std::string url = server.url("/get.php?username=u&password=p");
  ParsedResult first(catalog_http_download(cache, url.c_str(), nullptr, true));
  ParsedResult second(catalog_http_download(cache, url.c_str(), nullptr, true));
  EXPECT_TRUE(second.cache_hit());
  EXPECT_EQ(second.str("filePath"), first.str("filePath"));
  EXPECT_EQ(server.requests().size(), 1u);
  // "catalogue" is 9 bytes long, and the second download must not count them again.
  EXPECT_EQ(catalog_http_cache_get_total_bytes(cache), 9);
  char* listing = catalog_http_cache_list_entries(cache);
  // The URL above carries login data in its query, and a listing of the cache must not reveal the
  // password.
  EXPECT_EQ(std::string(listing).find("password=p"), std::string::npos) << listing;
  zenthra_free_string(listing);
  catalog_http_cache_close(cache);
}

TEST(HttpSlots, ParseHeadersJson) {
  // The inputs that are not a usable object all give an empty map. In the last one the second "A"
  // replaces the first, while the null and the nested object are dropped without spoiling the
  // rest.
  const struct {
    const char* json;
    HeaderMap expected;
  } cases[] = {
      {nullptr, {}},
      {"", {}},
      {"[1,2]", {}},
      {"{broken", {}},
      {"\xEF\xBB\xBF{\"B\":\"2\",\"A\":\"1\"}", {{"A", "1"}, {"B", "2"}}},
      {"{\"A\":\"1\",\"A\":\"3\",\"N\":null,\"O\":{}}", {{"A", "3"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog::http::parse_headers_json(c.json), c.expected) << (c.json ? c.json : "null");
}

TEST(UrlFetch, DownloadToStringTreatsOnlyTwoHundredsAsSuccess) {
  LoopbackHttpServer server([](const RecordedRequest& req) {
    if (req.target == "/missing") return testing_support::reply(404, "error page", "text/html");
    CannedResponse resp = testing_support::reply(200, "#EXTM3U\n");
    resp.gzip = req.target == "/gz";
    return resp;
  });
  // Starts with known content to show that a failed fetch leaves the buffer as it was instead of
  // clearing it or filling it with the error page.
  std::string buffer = "old";
  EXPECT_FALSE(catalog::http::download_to_string(server.url("/missing").c_str(), buffer));
  EXPECT_EQ(buffer, "old");
  EXPECT_TRUE(catalog::http::download_to_string(server.url("/list").c_str(), buffer));
  EXPECT_EQ(buffer, "#EXTM3U\n");
  // The body is kept as sent: a compressed file stays compressed.
  EXPECT_TRUE(catalog::http::download_to_string(server.url("/gz").c_str(), buffer));
  // 1f 8b are the two bytes that open every gzip stream, so the body was not decoded, unlike with
  // HttpClient::get.
  EXPECT_EQ(buffer.substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(server.requests().at(1).headers.at("user-agent"), "Orvel/1.0 (tvOS)");
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  EXPECT_FALSE(catalog::http::download_to_string(unreachable.c_str(), buffer));
  // The connection failed, and the compressed body of the previous fetch is still in place.
  EXPECT_EQ(buffer.substr(0, 2), "\x1f\x8b");
}

TEST(UrlFetch, TestUrlWantsAFinalTwoHundredToHead) {
  LoopbackHttpServer server([](const RecordedRequest& req) {
    if (req.target == "/moved") return testing_support::redirect_to(301, "/ok");
    if (req.target == "/no-head") return testing_support::reply(405, "");
    if (req.target == "/gone") return testing_support::reply(404, "");
    return testing_support::reply(200, "ok");
  });
  const struct {
    const char* path;
    // "/moved" passes because the status after the redirect decides. "/no-head" fails although the
    // server is alive, since a 405 is not followed by a try with GET.
    bool expected;
  } cases[] = {{"/ok", true}, {"/moved", true}, {"/no-head", false}, {"/gone", false}};
  for (const auto& c : cases) EXPECT_EQ(catalog_test_url(server.url(c.path).c_str()), c.expected) << c.path;
  // Holds for the redirected request as well: the method must stay HEAD on the way from "/moved"
  // to "/ok".
  for (const auto& req : server.requests()) EXPECT_EQ(req.method, "HEAD");
  EXPECT_FALSE(catalog_test_url(nullptr));
}

TEST(XtreamLogin, RequiresThePanelsOwnVerdict) {
  // Like many panels: 200 for every account, HEAD refused.
  LoopbackHttpServer server([](const RecordedRequest& req) {
    if (req.method == "HEAD") return testing_support::reply(405, "");
    if (req.target.rfind("/panel/player_api.php?", 0) != 0) return testing_support::reply(404, "");
    // The password "p&ss" has to arrive as p%26ss. A bare ampersand would end the value after "p"
    // and start another parameter.
    const bool good = req.target.find("username=alice&password=p%26ss") != std::string::npos;
    // Good and bad logins both get status 200 and differ only in auth, so a check that looked at
    // the status would let the wrong password through.
    return testing_support::reply(
        200, std::string("{\"user_info\":{\"auth\":") + (good ? "1" : "0") + "},\"server_info\":{}}", "application/json");
  });
  const std::string base = server.url("/panel");
  EXPECT_TRUE(catalog_xstream_test_login((base + "/").c_str(), "alice", "p&ss"));
  // The address may already name the script; the loop at the end makes sure that it was not
  // appended a second time.
  EXPECT_TRUE(catalog_xstream_test_login((base + "/player_api.php").c_str(), "alice", "p&ss"));
  EXPECT_FALSE(catalog_xstream_test_login((base + "/").c_str(), "alice", "wrong"));
  EXPECT_FALSE(catalog_xstream_test_login(server.url("/elsewhere/").c_str(), "alice", "p&ss"));
  EXPECT_FALSE(catalog_xstream_test_login(nullptr, "alice", "p&ss"));
  for (const auto& req : server.requests()) EXPECT_EQ(req.target.find("player_api.php/player_api.php"), std::string::npos);
}

TEST(XtreamLogin, AccountDocumentVerdicts) {
  // auth is accepted as the number 1, the text "1" or true. A zero in either form, a missing
  // member, another root type and a page that is not JSON all count as not authorised.
  const struct {
    const char* json;
    bool authorised;
  } cases[] = {
      {"{\"user_info\":{\"auth\":1}}", true},      {"{\"user_info\":{\"auth\":\"1\"}}", true},
      {"{\"user_info\":{\"auth\":true}}", true},   {"{\"user_info\":{\"auth\":0}}", false},
      {"{\"user_info\":{\"auth\":\"0\"}}", false}, {"{\"user_info\":{}}", false},
      {"[]", false},                               {"<html>blocked</html>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog::http::xtream_account_authorised(c.json), c.authorised) << c.json;
}

TEST(HttpTls, TestCaThroughTheTableIsTrustedAndNothingElse) {
  testing_support::ScopedTempDir temp("http-tls");
  const std::string dir = temp.path().string();
  const auto certs = testing_support::make_test_certificates(dir);
  std::ofstream(dir + "/hello.txt") << "hello over tls";
  testing_support::NginxOptions options;
  options.root = dir;
  options.cert_file = certs.cert_file;
  options.key_file = certs.key_file;
  testing_support::NginxServer nginx(options);
  const std::string url = nginx.url("/hello.txt");

  // Starts from no configured bundle, so the test authority is unknown and the handshake must fail
  // before any HTTP status arrives.
  catalog_http_set_ca_bundle(nullptr);
  ParsedResult untrusted(catalog_http_get(nullptr, url.c_str(), nullptr, false, 30));
  EXPECT_EQ(untrusted.status(), 0);
  EXPECT_FALSE(untrusted.str("error").empty());

  catalog_http_set_ca_bundle(certs.ca_file.c_str());
  ParsedResult trusted(catalog_http_get(nullptr, url.c_str(), nullptr, false, 30));
  EXPECT_EQ(trusted.status(), 200);
  EXPECT_EQ(trusted.str("body"), "hello over tls");
  // Field names are lower-case in HTTP/2 and the result's header map is case-sensitive, so the
  // lookup has to use this spelling.
  EXPECT_EQ(std::string(std::string_view(trusted.root["headers"]["x-protocol"])), "HTTP/2.0");
  std::string buffer;
  // The bundle setting reaches the stand-alone fetches too, not only HttpClient.
  EXPECT_TRUE(catalog::http::download_to_string(url.c_str(), buffer));
  EXPECT_TRUE(catalog_test_url(url.c_str()));

  // A kept connection made under the test CA is not reused once it is gone.
  catalog_http_set_ca_bundle("");
  ParsedResult cleared(catalog_http_get(nullptr, url.c_str(), nullptr, false, 30));
  EXPECT_EQ(cleared.status(), 0);
  EXPECT_FALSE(catalog_test_url(url.c_str()));

  testing::internal::CaptureStderr();
  // A path that does not exist is still taken over and logged. The request after it must fail, not
  // quietly go on without verification.
  catalog_http_set_ca_bundle((dir + "/missing.pem").c_str());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("CA bundle path set: " + dir + "/missing.pem (exists=false, size=0)"), std::string::npos) << log;
  ParsedResult missing(catalog_http_get(nullptr, url.c_str(), nullptr, false, 30));
  EXPECT_EQ(missing.status(), 0);
  // The setting outlasts the call that made it, so it is cleared here for the tests that run later
  // in this process.
  catalog_http_set_ca_bundle(nullptr);
}

}  // namespace

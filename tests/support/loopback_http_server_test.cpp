// The scripted answers of the fixture server, as a client sees them.
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include "http/http_client.h"
#include "support/test_files.h"

#include <fstream>

using catalog::http::HttpClient;
using catalog::http::HttpResult;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;

namespace {

// The ten-byte file lets each range be checked by hand: "bytes=5-99" is cut to 5-9, "bytes=-2"
// means the last two bytes, and "bytes=10-" starts just past the end, so it gets 416 with an empty
// body.
TEST(LoopbackHttpServer, ServesFilesWithRanges) {
  testing_support::ScopedTempDir dir("loopback-ranges");
  std::ofstream(dir.file("media.bin"), std::ios::binary) << "0123456789";
  // The lambda holds dir by reference, so dir is declared before the server and outlives its
  // connection threads. substr(1) drops the leading slash: "/media.bin" becomes "media.bin".
  LoopbackHttpServer server([&](const RecordedRequest& req) {
    return testing_support::serve_file(req, dir.file(req.target.substr(1)));
  });
  HttpClient client(nullptr);
  const struct {
    const char* range;
    int status;
    const char* body;
    const char* content_range;
  } cases[] = {
      {nullptr, 200, "0123456789", nullptr},        {"bytes=2-4", 206, "234", "bytes 2-4/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},    {"bytes=-2", 206, "89", "bytes 8-9/10"},
      {"bytes=5-99", 206, "56789", "bytes 5-9/10"}, {"bytes=10-", 416, "", "bytes */10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range ? c.range : "whole");
    catalog::http::HeaderMap headers;
    if (c.range) headers["Range"] = c.range;
    const HttpResult result = client.get(server.url("/media.bin"), headers, false, 30);
    EXPECT_EQ(result.status_code, c.status);
    EXPECT_EQ(result.body, c.body);
    if (c.content_range) {
      EXPECT_EQ(result.headers.at("Content-Range"), c.content_range);
    }
  }
  EXPECT_EQ(client.get(server.url("/missing.bin"), {}, false, 30).status_code, 404);
}

TEST(LoopbackHttpServer, AnswersExpectContinueAndKeepsLargeBodiesWhole) {
  LoopbackHttpServer server([](const RecordedRequest& req) {
    return testing_support::reply(200, std::to_string(req.body.size()) + " " + req.headers.at("expect"));
  });
  HttpClient client(nullptr);
  // 3 << 20 is 3145728 bytes, so the expected answer is "3145728 100-continue". That one string
  // shows both that no body byte was lost and that the client sent an Expect header, which the
  // handler reads back.
  const std::string body(3 << 20, 'p');
  const HttpResult result = client.post(server.url("/upload"), body, {}, 60);
  EXPECT_EQ(result.body, std::to_string(body.size()) + " 100-continue");
}

}  // namespace

/*
 * Pins down how the HTTP records turn text into fields and fields into text, with no socket
 * involved. Request heads and targets go in as literals, and the resulting fields, decoded
 * parameters and path segments are compared exactly. The query and segment tests set `path` by
 * hand, so they depend on the lookup code alone and not on `parse`. The response test checks what
 * the factories put into each record, then the head text of a buffered and a streamed answer.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "server/http_request.h"
#include "server/http_response.h"

using vp::HttpRequest;
using vp::HttpResponse;

TEST(HttpRequestParse, RequestLineAndTargetForms) {
  struct Case {
    const char* head;
    const char* method;
    const char* path;
  };
  const Case cases[] = {
      {"GET /a/b?c=1 HTTP/1.1\r\n\r\n", "GET", "/a/b?c=1"},
      {"get /x HTTP/1.1\r\n\r\n", "get", "/x"},
      {"GET http://host:8080/p/q?z=1 HTTP/1.1\r\n\r\n", "GET", "/p/q?z=1"},
      {"GET https://host HTTP/1.1\r\n\r\n", "GET", "/"},
      {"GET http:// HTTP/1.1\r\n\r\n", "GET", "/"},
      {"GET status HTTP/1.1\r\n\r\n", "GET", "/status"},
      {"POST \t /spaced   HTTP/1.1\r\n\r\n", "POST", "/spaced"},
      {"GET\r\n\r\n", "GET", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    HttpRequest r = HttpRequest::parse(c.head);
    EXPECT_EQ(r.method, c.method) << c.head;
    EXPECT_EQ(r.path, c.path) << c.head;
    EXPECT_TRUE(r.body.empty());
    EXPECT_FALSE(r.is_loopback);
  }
}

TEST(HttpRequestParse, HeaderLines) {
  HttpRequest r = HttpRequest::parse(
      "GET / HTTP/1.1\r\n"
      "Content-Type:  text/html \r\n"
      "X-Empty:\r\n"
      "no colon line\r\n"
      "X-Twice: one\r\n"
      "x-twice: two\r\n"
      " Lead: kept\r\n"
      "\r\n"
      "After: ignored\r\n");
  EXPECT_EQ(r.headers.at("content-type"), "text/html");
  EXPECT_EQ(r.headers.at("x-empty"), "");
  // Both spellings fold to the same key, and the later line overwrites the earlier one.
  EXPECT_EQ(r.headers.at("x-twice"), "two");
  // Names are trimmed on the right only, so the leading blank stays part of the key.
  EXPECT_EQ(r.headers.at(" lead"), "kept");
  EXPECT_FALSE(r.headers.count("after"));
  // The line without a colon adds no entry and the two X-Twice lines share one, which leaves four.
  EXPECT_EQ(r.headers.size(), 4u);

  EXPECT_EQ(r.get_header("Content-Type"), "text/html");
  EXPECT_EQ(r.get_header("content-type"), "text/html");
  EXPECT_EQ(r.get_header("Missing"), std::nullopt);
}

TEST(HttpRequestQuery, ParameterLookupAndDecoding) {
  struct Case {
    const char* path;
    const char* name;
    std::optional<std::string> value;
  };
  // "?a" has no "=" and counts as absent, while "?a=" is present with an empty value. In "x%4" the
  // escape is one digit short, so it stays as text; in "%zz" both digits count as 0 and give one
  // zero byte. That value is built with a count because a plain "\0" literal would make an empty
  // string.
  const Case cases[] = {
      {"/s?a=1&b=2", "b", "2"},
      {"/s?ab=3&a=4", "a", "4"},
      {"/s?a", "a", std::nullopt},
      {"/s?a=", "a", ""},
      {"/s?a=1&a=2", "a", "1"},
      {"/s", "a", std::nullopt},
      {"/s?A=1", "a", std::nullopt},
      {"/s?q=x%41y", "q", "xAy"},
      {"/s?q=a+b", "q", "a b"},
      {"/s?q=%zz", "q", std::string(1, '\0')},
      {"/s?q=x%4", "q", "x%4"},
      {"/s?q=%2B", "q", "+"},
      {"/s?q=a#frag", "q", "a#frag"},
  };
  for (const auto& c : cases) {
    HttpRequest r;
    r.path = c.path;
    EXPECT_EQ(r.get_query_param(c.name), c.value) << c.path << " " << c.name;
  }
}

TEST(HttpRequestQuery, PathSegments) {
  HttpRequest r;
  // The slash in "1/2" lies after the "?", so it must not split off a further segment.
  r.path = "/api/providers/7?x=1/2";
  EXPECT_EQ(r.split_path(), (std::vector<std::string>{"api", "providers", "7"}));
  r.path = "/";
  EXPECT_TRUE(r.split_path().empty());
  r.path = "//api///x/";
  EXPECT_EQ(r.split_path(), (std::vector<std::string>{"api", "x"}));
}

TEST(HttpResponseFactories, HeadersAndWireForm) {
  HttpResponse ok = HttpResponse::ok({}, "text/plain");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.reason, "OK");
  // Comparing the whole map also catches a header that was added by mistake, which single lookups
  // would miss.
  EXPECT_EQ(ok.headers, (std::unordered_map<std::string, std::string>{{"Content-Type", "text/plain"},
                                                                       {"Content-Length", "0"},
                                                                       {"Accept-Ranges", "bytes"},
                                                                       {"Connection", "close"}}));

  // A total of 0 stands for an unknown size and is written as "*". The range is written as passed
  // in, not worked out from the body.
  HttpResponse partial = HttpResponse::partial_content(std::vector<uint8_t>(100, 'x'), 0, 99, 0, "video/mp4");
  EXPECT_EQ(partial.status, 206);
  EXPECT_EQ(partial.headers.at("Content-Range"), "bytes 0-99/*");
  EXPECT_EQ(partial.headers.at("Content-Length"), "100");
  EXPECT_EQ(HttpResponse::partial_content({}, 5, 9, 10, "a/b").headers.at("Content-Range"), "bytes 5-9/10");

  HttpResponse missing = HttpResponse::not_found();
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.headers, (std::unordered_map<std::string, std::string>{{"Content-Length", "0"},
                                                                            {"Connection", "close"}}));

  HttpResponse unsatisfiable = HttpResponse::range_not_satisfiable(1000);
  EXPECT_EQ(unsatisfiable.status, 416);
  EXPECT_EQ(unsatisfiable.headers, (std::unordered_map<std::string, std::string>{
                                       {"Content-Range", "bytes */1000"}, {"Connection", "close"}}));
  EXPECT_EQ(HttpResponse::range_not_satisfiable(0).headers.at("Content-Range"), "bytes */*");

  HttpResponse error = HttpResponse::internal_error("boom");
  EXPECT_EQ(error.status, 500);
  EXPECT_EQ(error.headers.at("Content-Type"), "text/plain");
  EXPECT_EQ(error.headers.at("Content-Length"), "4");
  EXPECT_EQ(std::string(error.body.begin(), error.body.end()), "boom");

  // Without headers the text is fully predictable; several entries of an unordered map could come
  // out in any order.
  HttpResponse bare;
  bare.status = 204;
  bare.reason = "No Content";
  EXPECT_EQ(bare.head_text(), "HTTP/1.1 204 No Content\r\n\r\n");

  vp::HttpStreamResponse stream;
  // Given out of order on purpose: the sorted map writes Cache-Control before Content-Type.
  stream.headers = {{"Content-Type", "video/mp2t"}, {"Cache-Control", "no-cache"}};
  EXPECT_EQ(stream.head_text(),
            "HTTP/1.1 200 OK\r\nCache-Control: no-cache\r\nContent-Type: video/mp2t\r\n"
            "Transfer-Encoding: identity\r\n\r\n");
  stream.headers["Content-Length"] = "10";
  EXPECT_EQ(stream.head_text().find("Transfer-Encoding"), std::string::npos);
}

/*
 * Drives AccessControl directly with hand-made requests, without a server. Passcode, clock and
 * platform callbacks are lambdas over local variables, so a test changes them between calls and
 * sees the next call react. The requests are not marked as loopback, so they take the token path,
 * and they share one peer address, so their failures add up in one counter.
 */
#include "api/access_control.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using catalog::api::AccessControl;

vp::HttpRequest from_peer(std::string method, std::string body, std::string authorization = "") {
  vp::HttpRequest request;
  request.method = std::move(method);
  request.path = "/api/auth";
  request.body = std::move(body);
  request.remote_addr = "10.1.0.2";
  if (!authorization.empty()) request.headers["authorization"] = std::move(authorization);
  return request;
}

std::string body(const vp::HttpResponse& response) { return std::string(response.body_view()); }

TEST(AccessControl, SignInAnswersAndTokenChecks) {
  std::string passcode = "ab12";
  AccessControl access([&] { return passcode; }, [] { return nullptr; });
  struct Case {
    const char* method;
    const char* body;
    int status;
    const char* answer;
  };
  const Case cases[] = {
      {"GET", "", 404, ""},
      {"post", "{\"code\":\"ab12\"}", 404, ""},
      {"POST", "", 401, "{\"success\":false,\"error\":\"Invalid JSON\"}"},
      {"POST", "[]", 401, "{\"success\":false,\"error\":\"Missing auth code\"}"},
      {"POST", "{\"code\":12}", 401, "{\"success\":false,\"error\":\"Auth validation failed\"}"},
  };
  for (const auto& c : cases) {
    auto answer = access.handle_auth(from_peer(c.method, c.body));
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(body(answer), c.answer) << c.body;
  }
  std::set<std::string> tokens;
  for (int i = 0; i < 2; ++i) {
    // The body starts with a UTF-8 byte order mark, which the parser has to accept.
    auto answer = access.handle_auth(from_peer("POST", "\xEF\xBB\xBF{\"code\":\"ab12\"}"));
    ASSERT_EQ(answer.status, 200);
    // The token starts at offset 25: {"success":true, takes 16 characters and "token":" another 9.
    // The set shows that two sign-ins give two different tokens.
    tokens.insert(body(answer).substr(25, 16));
  }
  ASSERT_EQ(tokens.size(), 2u);
  for (const auto& token : tokens) EXPECT_FALSE(access.check_auth(from_peer("GET", "", "Bearer " + token)));
  // The last header carries 16 characters, the length of a real token, so it passes the length
  // check and is refused by the byte comparison.
  for (const char* header : {"", "bearer x", "Basic abc", "Bearer", "Bearer unknowntoken0000"}) {
    auto denied = access.check_auth(from_peer("GET", "", header));
    ASSERT_TRUE(denied) << header;
    EXPECT_EQ(denied->status, 401);
  }
  passcode.clear();
  EXPECT_EQ(body(access.handle_auth(from_peer("POST", "{\"code\":\"ab12\"}"))),
            "{\"success\":false,\"error\":\"Auth code not configured\"}");
  for (const auto& token : tokens) EXPECT_TRUE(access.check_auth(from_peer("GET", "", "Bearer " + token)));

  // A sign-in attempt while no passcode is set ends the earlier tokens at
  // once: setting the same passcode again does not bring them back.
  passcode = "ab12";
  auto again = access.handle_auth(from_peer("POST", "{\"code\":\"ab12\"}"));
  ASSERT_EQ(again.status, 200);
  const std::string token = body(again).substr(25, 16);
  passcode.clear();
  // The empty code matches the unset passcode but must not sign in; the attempt only serves to
  // revoke the earlier token.
  access.handle_auth(from_peer("POST", "{\"code\":\"\"}"));
  passcode = "ab12";
  EXPECT_TRUE(access.check_auth(from_peer("GET", "", "Bearer " + token)));
}

TEST(AccessControl, LockoutGrowsAndEnds) {
  AccessControl access([] { return std::string("ab12"); }, [] { return nullptr; });
  auto now = AccessControl::Clock::now();
  access.set_clock([&] { return now; });
  for (int i = 1; i < AccessControl::kMaxAttempts; ++i) {
    EXPECT_EQ(access.handle_auth(from_peer("POST", "{\"code\":\"x\"}")).status, 200);
  }
  // The fifth failure starts the lockout. After 31 s the 30 s are over, so the sixth attempt is
  // judged again and doubles the delay to 60 s.
  auto first = access.handle_auth(from_peer("POST", "{\"code\":\"x\"}"));
  EXPECT_EQ(first.status, 429);
  EXPECT_EQ(first.headers.at("Retry-After"), "30");
  now += std::chrono::seconds(31);
  auto second = access.handle_auth(from_peer("POST", "{\"code\":\"x\"}"));
  EXPECT_EQ(second.status, 429);
  EXPECT_EQ(second.headers.at("Retry-After"), "60");
  now += std::chrono::seconds(61);
  EXPECT_EQ(access.handle_auth(from_peer("POST", "{\"code\":\"ab12\"}")).status, 200);
  // 4 attempts remain, not fewer, because the successful sign-in before it erased the peer's
  // counter.
  EXPECT_EQ(body(access.handle_auth(from_peer("POST", "{\"code\":\"x\"}"))),
            "{\"success\":false,\"error\":\"Invalid code\",\"attemptsRemaining\":4}");
}

TEST(AccessControl, PlatformCallbacksDecideWhenInstalled) {
  auto callbacks = std::make_shared<vyk::api::PlatformCallbacks>();
  callbacks->auth_validate = [](const std::string& code) { return code == "tv"; };
  callbacks->auth_token = [] { return std::string(); };
  // The passcode stays unset throughout: with auth_validate installed it is not consulted for the
  // sign-in, and since it does not change, the issued token is not revoked.
  AccessControl access([] { return std::string(); }, [&] { return callbacks; });
  EXPECT_EQ(body(access.handle_auth(from_peer("POST", "{\"code\":\"tv\"}"))),
            "{\"success\":false,\"error\":\"Failed to generate token\"}");
  callbacks->auth_token = [] { return std::string("platform-token"); };
  EXPECT_EQ(body(access.handle_auth(from_peer("POST", "{\"code\":\"tv\"}"))),
            "{\"success\":true,\"token\":\"platform-token\"}");
  EXPECT_FALSE(access.check_auth(from_peer("GET", "", "Bearer platform-token")));
}

}  // namespace

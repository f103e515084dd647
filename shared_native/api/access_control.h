#pragma once
// Who may use the management API. Requests the server marks as coming from
// this machine's own user (is_loopback: a loopback peer naming this server in
// Host and Origin) pass; every other peer needs "Authorization: Bearer <t>"
// with a token from a sign-in at "/api/auth" with the passcode.
//
// Tokens: 16 characters of [a-z0-9] from the kernel's CSPRNG, compared in
// constant time, kept in memory only, at most kMaxTokens (the oldest goes
// first), and all revoked when the passcode changes. Failed sign-ins are
// counted per peer address: after kMaxAttempts failures the peer is locked
// out for a delay that doubles with every further failure (429 with
// "attemptsRemaining" 0 and "retryAfter" seconds); a success clears the count.
//
// Threads: every member may be called on several threads at once; one mutex
// guards tokens and counters and is never held while the passcode or a
// platform callback is read.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "proxy/platform_callbacks.h"
#include "server/http_request.h"
#include "server/http_response.h"

namespace catalog::api {

// 16 characters, each an unbiased draw from [a-z0-9] using getrandom.
std::string generate_token();
// Equal length and bytes, in time that depends on the length only.
bool constant_time_equal(const std::string& a, const std::string& b);

class AccessControl {
 public:
  static constexpr int kMaxAttempts = 5;
  static constexpr size_t kMaxTokens = 64;
  using Clock = std::chrono::steady_clock;
  using PasscodeSource = std::function<std::string()>;
  using CallbacksSource = std::function<std::shared_ptr<vyk::api::PlatformCallbacks>()>;

  AccessControl(PasscodeSource passcode, CallbacksSource callbacks);

  // Empty when the request may proceed, else the 401 answer to send.
  std::optional<vp::HttpResponse> check_auth(const vp::HttpRequest& request);
  // POST "/api/auth" with {"code":...}.
  vp::HttpResponse handle_auth(const vp::HttpRequest& request);

  // For tests: the lockout clock.
  void set_clock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

 private:
  struct Failures {
    int count = 0;
    Clock::time_point locked_until{};
  };
  // Drops every token when the passcode differs from the one they were issued under.
  void revoke_on_change(const std::string& passcode);
  vp::HttpResponse answer_failure(const std::string& peer);

  PasscodeSource passcode_;
  CallbacksSource callbacks_;
  std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
  std::mutex auth_mutex_;
  std::deque<std::string> auth_tokens_;
  std::string issued_under_;
  std::unordered_map<std::string, Failures> failures_;
};

}  // namespace catalog::api

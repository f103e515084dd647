/*
 * Decides which requests get past the management API's sign-in. handle_auth checks the peer's
 * lockout, then the submitted code, and issues a token; check_auth compares the token of a later
 * request with those issued. Both hand the current passcode to revoke_on_change before judging a
 * token or code, so a changed passcode takes effect on the next such request, with no notification
 * needed. Wrong codes go through answer_failure, which keeps the counters and lockout times that
 * handle_auth reads on the peer's next attempt.
 */
#include "api/access_control.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "api/json_fields.h"
#include "frame/json_writer.h"
#include "frame/logger.h"

namespace catalog::api {

namespace {

constexpr std::string_view kTokenAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kTokenLength = 16;
constexpr std::string_view kBearer = "Bearer ";
constexpr auto kFirstLockout = std::chrono::seconds(30);
constexpr auto kLongestLockout = std::chrono::minutes(15);
constexpr size_t kMaxTrackedPeers = 1024;

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
// from `done` until the buffer is full. Any other error throws, which handle_auth turns into a 401
// rather than a token made of unfilled bytes.
void fill_random(unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::getrandom(out + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("random source unavailable");
    }
    done += size_t(n);
  }
}

// `failures` must be at least kMaxAttempts, or the shift count turns negative. 5 failures give 30
// s, 6 give 60 s and 9 give 480 s; 10 would give 960 s and is cut to 900 s. Capping the doublings
// at 10 keeps the shift and the product small however high the count climbs.
std::chrono::seconds lockout_for(int failures) {
  int doublings = std::min(failures - AccessControl::kMaxAttempts, 10);
  auto delay = kFirstLockout * (int64_t(1) << doublings);
  return std::min<std::chrono::seconds>(delay, kLongestLockout);
}

vp::HttpResponse too_many_attempts(int64_t retry_after_seconds) {
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", false);
  writer.field_string("error", "Too many attempts");
  writer.field_int("attemptsRemaining", 0);
  writer.field_int("retryAfter", retry_after_seconds);
  writer.end_object();
  auto response = json_response(writer.str(), 429, "Too Many Requests");
  response.headers["Retry-After"] = std::to_string(retry_after_seconds);
  return response;
}

}  // namespace

std::string generate_token() {
  // 252 is the largest multiple of 36 below 256: rejecting bytes above it
  // keeps every character equally likely.
  std::string token;
  unsigned char pool[64];
  while (token.size() < kTokenLength) {
    fill_random(pool, sizeof pool);
    for (unsigned char byte : pool) {
      // Byte 40 gives 40 % 36 = 4, the letter 'e'. Once the token is full, the rest of the pool is
      // passed over.
      if (byte >= 252 || token.size() == kTokenLength) continue;
      token.push_back(kTokenAlphabet[byte % kTokenAlphabet.size()]);
    }
  }
  return token;
}

bool constant_time_equal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // Differences are gathered with OR instead of returning at the first one, so the time taken does
  // not tell how many leading characters matched.
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

AccessControl::AccessControl(PasscodeSource passcode, CallbacksSource callbacks)
    : passcode_(std::move(passcode)), callbacks_(std::move(callbacks)) {}

// The caller must hold auth_mutex_. issued_under_ starts empty, so the first non-empty passcode
// also lands here and clears a list that is still empty.
void AccessControl::revoke_on_change(const std::string& passcode) {
  if (passcode == issued_under_) return;
  auth_tokens_.clear();
  issued_under_ = passcode;
}

std::optional<vp::HttpResponse> AccessControl::check_auth(const vp::HttpRequest& request) {
  if (request.is_loopback) return std::nullopt;
  auto header = request.get_header("authorization");
  // The scheme is matched case-sensitively with its trailing space, and something must follow it:
  // "Bearer " alone is refused.
  if (!header || header->size() <= kBearer.size() || header->compare(0, kBearer.size(), kBearer) != 0) {
    return unauthorized_response("Missing or invalid authorization token");
  }
  const std::string token = header->substr(kBearer.size());
  const std::string passcode = passcode_ ? passcode_() : std::string();
  std::lock_guard lock(auth_mutex_);
  revoke_on_change(passcode);
  bool found = false;
  // `|=` does not short-circuit, so every issued token is compared even after a match.
  for (const auto& issued : auth_tokens_) found |= constant_time_equal(issued, token);
  if (found) return std::nullopt;
  return unauthorized_response("Invalid authorization token");
}

vp::HttpResponse AccessControl::answer_failure(const std::string& peer) {
  std::lock_guard lock(auth_mutex_);
  const auto now = now_();
  if (failures_.size() >= kMaxTrackedPeers) {
    // Runs before the lookup below, because erasing could otherwise remove the entry being
    // updated. Peers whose lockout is still running are kept.
    std::erase_if(failures_, [&](const auto& entry) { return entry.second.locked_until <= now; });
  }
  auto& entry = failures_[peer];
  entry.count += 1;
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", false);
  if (entry.count >= kMaxAttempts) {
    const auto delay = lockout_for(entry.count);
    entry.locked_until = now + delay;
    return too_many_attempts(delay.count());
  }
  writer.field_string("error", "Invalid code");
  writer.field_int("attemptsRemaining", kMaxAttempts - entry.count);
  writer.end_object();
  // A wrong code short of the lockout is answered with the default status and "success" false;
  // only the lockout answer is a 429.
  return json_response(writer.str());
}

vp::HttpResponse AccessControl::handle_auth(const vp::HttpRequest& request) {
  if (request.method != "POST") return vp::HttpResponse::not_found();
  const std::string peer = request.remote_addr;
  {
    std::lock_guard lock(auth_mutex_);
    auto it = failures_.find(peer);
    const auto now = now_();
    // An attempt during a lockout is turned away before its body is parsed and does not raise the
    // count. Once the time is over the peer gets one try, and a failure then locks it out for
    // longer.
    if (it != failures_.end() && it->second.count >= kMaxAttempts && now < it->second.locked_until) {
      // Rounded up so that a client waiting exactly this long is not early: 200 ms left is
      // reported as 1 second.
      return too_many_attempts(std::chrono::ceil<std::chrono::seconds>(it->second.locked_until - now).count());
    }
  }
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (!parse_body(parser, request.body, root)) return unauthorized_response("Invalid JSON");
  simdjson::dom::element code_member;
  if (!root.is_object() || root.get_object().at_key("code").get(code_member) != simdjson::SUCCESS) {
    return unauthorized_response("Missing auth code");
  }
  try {
    // value() throws when "code" is not a string; the handler below then answers 401 without
    // counting a failed attempt.
    const std::string code(code_member.get_string().value());
    const auto callbacks = callbacks_ ? callbacks_() : nullptr;
    log::info("handle_auth: api=" + std::to_string(reinterpret_cast<uintptr_t>(this)) +
                  " has_platform_callbacks=" + (callbacks ? "true" : "false") +
                  " has_validate_cb=" + (callbacks && callbacks->auth_validate ? "true" : "false"),
              "ManagementApi");
    const std::string passcode = passcode_ ? passcode_() : std::string();
    {
      // Any sign-in attempt ends the tokens of a passcode no longer in force,
      // also when none is set now, so a later return to the same passcode
      // cannot bring them back.
      std::lock_guard lock(auth_mutex_);
      revoke_on_change(passcode);
    }
    bool accepted = false;
    if (callbacks && callbacks->auth_validate) {
      accepted = callbacks->auth_validate(code);
    } else {
      // Without this check an empty code would equal an unset passcode and sign the caller in.
      if (passcode.empty()) return unauthorized_response("Auth code not configured");
      accepted = constant_time_equal(code, passcode);
    }
    if (!accepted) return answer_failure(peer);
    std::string token = callbacks && callbacks->auth_token ? callbacks->auth_token() : generate_token();
    if (token.empty()) return unauthorized_response("Failed to generate token");
    {
      std::lock_guard lock(auth_mutex_);
      failures_.erase(peer);
      // Records the passcode the code was checked against. If it has changed since it was read,
      // the next check_auth sees the difference and drops this token too.
      revoke_on_change(passcode);
      auth_tokens_.push_back(token);
      if (auth_tokens_.size() > kMaxTokens) auth_tokens_.pop_front();
    }
    json::JsonWriter writer;
    writer.begin_object();
    writer.field_bool("success", true);
    writer.field_string("token", token);
    writer.end_object();
    return json_response(writer.str());
  } catch (const std::exception& e) {
    log::error(std::string("Auth handler failed: ") + e.what(), "ManagementApi");
  } catch (...) {
    log::error("Auth handler failed: unknown error", "ManagementApi");
  }
  return unauthorized_response("Auth validation failed");
}

}  // namespace catalog::api

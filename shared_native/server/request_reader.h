#pragma once
// Assembles one request from the bytes of a connection, within the caps of
// ServerLimits: the head (through the first empty line) may take at most
// head_bytes, and a body announced by "Content-Length" at most body_bytes.
// Without "Content-Length" a request has no body, however its bytes were
// cut into packets. An unreadable length counts as 0. Not thread-safe; one reader per connection.

#include <cstddef>
#include <string>
#include <string_view>

#include "server/http_request.h"

namespace vp {

class RequestReader {
 public:
  enum class State { kHead, kBody, kComplete, kHeadTooLarge, kBodyTooLarge };

  RequestReader(size_t head_limit, size_t body_limit) : head_limit_(head_limit), body_limit_(body_limit) {}

  // Appends received bytes and returns the new state. Once the state is not
  // kHead or kBody, further bytes are ignored.
  State feed(std::string_view bytes);
  State state() const { return state_; }
  bool head_complete() const { return state_ != State::kHead && state_ != State::kHeadTooLarge; }

  // The request with the body received so far, cut to the announced length
  // (none for a body refused as too large). Valid once head_complete();
  // leaves the reader empty.
  HttpRequest take_request();

 private:
  void on_head(size_t head_end);

  size_t head_limit_;
  size_t body_limit_;
  State state_ = State::kHead;
  std::string buffer_;
  size_t head_end_ = 0;
  size_t content_length_ = 0;
  HttpRequest request_;
};

}  // namespace vp

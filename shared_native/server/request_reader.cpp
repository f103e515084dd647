#include "server/request_reader.h"

#include <cstdint>

#include "frame/text_util.h"

namespace vp {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

// A decimal length; nothing readable gives 0, more than fits in 64 bits the
// largest value (so the cap check answers 413).
size_t parse_content_length(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  uint64_t value = 0;
  bool any = false;
  for (; i < text.size() && catalog::util::is_ascii_digit(text[i]); ++i) {
    any = true;
    uint64_t digit = uint64_t(text[i] - '0');
    if (value > (UINT64_MAX - digit) / 10) return SIZE_MAX;
    value = value * 10 + digit;
  }
  return any ? size_t(value) : 0;
}

}  // namespace

RequestReader::State RequestReader::feed(std::string_view bytes) {
  if (state_ != State::kHead && state_ != State::kBody) return state_;
  size_t scan_from = buffer_.size() >= 3 ? buffer_.size() - 3 : 0;
  buffer_.append(bytes);
  if (state_ == State::kHead) {
    size_t found = buffer_.find(kHeadEnd, scan_from);
    if (found == std::string::npos) {
      if (buffer_.size() >= head_limit_) state_ = State::kHeadTooLarge;
      return state_;
    }
    on_head(found + kHeadEnd.size());
    if (state_ != State::kBody) return state_;
  }
  if (buffer_.size() - head_end_ >= content_length_) state_ = State::kComplete;
  return state_;
}

void RequestReader::on_head(size_t head_end) {
  if (head_end > head_limit_) {
    state_ = State::kHeadTooLarge;
    return;
  }
  head_end_ = head_end;
  request_ = HttpRequest::parse(std::string_view(buffer_).substr(0, head_end));
  auto length = request_.headers.find("content-length");
  if (length == request_.headers.end()) {
    // No length, no body (as HTTP/1.1 reads a request): taking what came
    // with the head would make the body depend on how the bytes were cut
    // into packets.
    content_length_ = 0;
  } else {
    content_length_ = parse_content_length(length->second);
    if (content_length_ > body_limit_) {
      state_ = State::kBodyTooLarge;
      return;
    }
  }
  state_ = State::kBody;
}

HttpRequest RequestReader::take_request() {
  HttpRequest out = std::move(request_);
  // A refused body is not kept: how much of it had come in depends only on
  // how the bytes were cut.
  if (state_ != State::kBodyTooLarge && head_end_ < buffer_.size()) {
    out.body = buffer_.substr(head_end_, content_length_);
  }
  buffer_.clear();
  return out;
}

}  // namespace vp

// The local server's request reader and the Range header: a request read
// whole and in pieces of any size ends in the same state with the same
// request; a Range value either gives no range or one whose answer span
// stays inside 64 bits and inside its limit.
#include <algorithm>
#include <limits>
#include <string>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "proxy/vod/byte_range.h"
#include "server/request_reader.h"

namespace {

std::string describe(const vp::HttpRequest& request) {
  std::string out = request.method + "\n" + request.path + "\n" + std::to_string(request.body.size()) + ":" +
                    request.body + "\n";
  std::vector<std::string> headers;
  for (const auto& [name, value] : request.headers) headers.push_back(name + "=" + value);
  std::sort(headers.begin(), headers.end());
  for (const auto& header : headers) out += header + "\n";
  return out;
}

struct ReadResult {
  vp::RequestReader::State state;
  std::string request;
};

ReadResult read_in(const std::vector<std::string_view>& pieces) {
  vp::RequestReader reader(4096, 65536);
  vp::RequestReader::State state = reader.state();
  for (std::string_view piece : pieces) state = reader.feed(piece);
  ReadResult result{state, ""};
  if (reader.head_complete()) result.request = describe(reader.take_request());
  return result;
}

void check_range(std::string_view value) {
  auto range = vp::parse_range_header(value);
  if (!range) return;
  if (range->suffix) {
    FUZZ_CHECK(range->start <= 0);
    FUZZ_CHECK(!range->has_end);
    return;
  }
  constexpr int64_t kLimit = 4194304;
  if (auto last = vp::bounded_last_byte(*range, kLimit)) {
    FUZZ_CHECK(range->start >= 0 && range->start <= vp::kMaxRangePosition);
    FUZZ_CHECK(*last >= range->start);
    FUZZ_CHECK(*last - range->start < kLimit);
    FUZZ_CHECK(*last < std::numeric_limits<int64_t>::max());
  }
}

}  // namespace

FUZZ_TARGET(http_request) {
  const std::string_view text = fuzzing::as_text(data, size);
  const ReadResult whole = read_in({text});
  const ReadResult pieces = read_in(fuzzing::split_pieces(text, 512));
  FUZZ_CHECK(whole.state == pieces.state);
  FUZZ_CHECK(whole.request == pieces.request);

  vp::HttpRequest request = vp::HttpRequest::parse(text);
  (void)request.split_path();
  (void)request.get_query_param("u");
  if (auto range = request.get_header("range")) check_range(*range);
  check_range(text);
}

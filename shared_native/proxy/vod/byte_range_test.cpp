/*
 * Runs tables of header values through the parser and compares the outcome with the expected one.
 * The first test looks at the parsed fields; the second passes the parsed range on to
 * bounded_last_byte with a fixed limit. Every check prints the header value, which tells the rows
 * of a table apart when one fails.
 */
#include "proxy/vod/byte_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using vp::ByteRange;

TEST(RangeHeader, Cases) {
  struct Case {
    const char* value;
    std::optional<ByteRange> expected;
  };
  // suffix defaults to false, so only the rows of the form "-N" have to name it.
  auto range = [](int64_t start, int64_t end, bool has_end, bool suffix = false) {
    return std::optional<ByteRange>(ByteRange{start, end, has_end, suffix});
  };
  const Case cases[] = {
      {"bytes=0-", range(0, 0, false)},
      {"bytes=-500", range(-500, 0, false, true)},
      // A zero-length suffix stays apart from "0-": no resource satisfies it.
      {"bytes=-0", range(0, 0, false, true)},
      {"Bytes=10-20", range(10, 20, true)},
      {" \t\r\nbytes=10-20", range(10, 20, true)},
      {"bytes=100-199,300-399", range(100, 199, true)},
      {"bytes=9-3", range(9, 3, true)},
      {"bytes= 5x-7y", range(5, 7, true)},
      {"bytes=9223372036854775807-", range(INT64_MAX, 0, false)},
      {"bytes=", std::nullopt},
      {"bytes=5", std::nullopt},
      {"items=0-1", std::nullopt},
      // Malformed values are ignored, so the whole resource is served.
      {"bytes=abc-", std::nullopt},
      {"bytes=-", std::nullopt},
      {"bytes=5-abc", std::nullopt},
      {"bytes=--5", std::nullopt},
      {"bytes=9223372036854775808-", std::nullopt},
      {"bytes=0-99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = vp::parse_range_header(c.value);
    // A mismatch ends the test here, so past the next line both optionals are known to hold a
    // range.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.value;
    if (!got) continue;
    EXPECT_EQ(got->start, c.expected->start) << c.value;
    EXPECT_EQ(got->has_end, c.expected->has_end) << c.value;
    // Without has_end the end field carries no meaning, so it is not compared.
    if (got->has_end) {
      EXPECT_EQ(got->end, c.expected->end) << c.value;
    }
    EXPECT_EQ(got->suffix, c.expected->suffix) << c.value;
    // "bytes=0-" parses to the same start of 0, and only the suffix flag keeps it from counting as
    // a zero-length suffix.
    EXPECT_EQ(got->zero_length_suffix(), std::string(c.value) == "bytes=-0") << c.value;
  }
}

// What one answer covers never needs a sum beyond 64 bits, whatever numbers
// a client sends.
TEST(RangeHeader, AnswerSpanStaysInsideItsLimit) {
  struct Case {
    const char* value;
    std::optional<int64_t> last;
  };
  // Counted from byte 10, 1000 bytes end at 1009, so "bytes=10-5000" is cut there while
  // "bytes=10-20" keeps its own end.
  constexpr int64_t kLimit = 1000;
  const Case cases[] = {
      {"bytes=0-", 999},
      {"bytes=10-20", 20},
      {"bytes=10-5000", 1009},
      {"bytes=9223372036854775807-", std::nullopt},
      {"bytes=9223372036854775800-9223372036854775807", std::nullopt},
      {"bytes=4611686018427387904-", 4611686018427387904 + 999},
      {"bytes=0-9223372036854775807", 999},
      {"bytes=5--3", std::nullopt},
      {"bytes=9-3", std::nullopt},
  };
  for (const auto& c : cases) {
    auto range = vp::parse_range_header(c.value);
    // Each row has to parse, even "bytes=5--3" with its end of -3; the rows without a last byte
    // are turned down by bounded_last_byte.
    ASSERT_TRUE(range) << c.value;
    EXPECT_EQ(vp::bounded_last_byte(*range, kLimit), c.last) << c.value;
  }
}

/*
 * Reads a Range header into a ByteRange and works out the last byte that one answer to it may
 * cover. parse_range_header looks at syntax only, so contradictory numbers get as far as
 * bounded_last_byte, which turns them down before it adds anything. Suffix ranges get no last byte
 * there; the caller has to resolve them against the resource length.
 */
#include "proxy/vod/byte_range.h"

#include <algorithm>
#include <limits>

#include "frame/text_util.h"

namespace vp {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decimal number with optional leading white space and sign; trailing text is
// ignored. Nothing when there is no digit or the value exceeds 64 bits.
std::optional<int64_t> parse_decimal_prefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (is_blank(s[i]) || s[i] == '\v' || s[i] == '\f')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || !catalog::util::is_ascii_digit(s[i])) return std::nullopt;
  // The smallest int64_t has a magnitude one above that of the largest, so a negative number may
  // go one further.
  uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                            : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t value = 0;
  for (; i < s.size() && catalog::util::is_ascii_digit(s[i]); ++i) {
    uint64_t digit = uint64_t(s[i] - '0');
    // Checked before multiplying, so the product cannot overflow: for a positive number at
    // 922337203685477580, a next digit of 7 still fits and 8 does not.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // The magnitude of the minimum does not fit int64_t, so it cannot be converted first and negated
  // afterwards.
  if (negative) return value == limit ? std::numeric_limits<int64_t>::min() : -int64_t(value);
  return int64_t(value);
}

}  // namespace

std::optional<ByteRange> parse_range_header(std::string_view value) {
  while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
  // The loop below reads six characters, so a shorter value has to leave here.
  if (value.size() <= 5) return std::nullopt;
  constexpr std::string_view kUnit = "bytes=";
  for (size_t i = 0; i < kUnit.size(); ++i) {
    if (catalog::util::ascii_lower(value[i]) != kUnit[i]) return std::nullopt;
  }
  std::string_view spec = value.substr(kUnit.size());
  spec = spec.substr(0, spec.find(','));
  size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view start_part = spec.substr(0, dash);
  std::string_view end_part = spec.substr(dash + 1);

  ByteRange range;
  if (!start_part.empty()) {
    auto start = parse_decimal_prefix(start_part);
    if (!start) return std::nullopt;
    range.start = *start;
    if (!end_part.empty()) {
      auto end = parse_decimal_prefix(end_part);
      if (!end) return std::nullopt;
      range.end = *end;
      range.has_end = true;
    }
    return range;
  }
  auto length = parse_decimal_prefix(end_part);
  // In "bytes=--5" the first dash is the separator and the number read is -5, which is refused
  // here.
  if (!length || *length < 0) return std::nullopt;
  range.start = -*length;
  range.suffix = true;
  return range;
}

std::optional<int64_t> bounded_last_byte(const ByteRange& range, int64_t limit) {
  if (range.suffix || range.start < 0 || range.start > kMaxRangePosition) return std::nullopt;
  if (range.has_end && range.end < range.start) return std::nullopt;
  // With start and limit both at most 2^62 the sum stays below 2^63. A start of 10 and a limit of
  // 1000 give 1009.
  const int64_t cap = range.start + (limit - 1);
  return range.has_end ? std::min(range.end, cap) : cap;
}

}  // namespace vp

/*
 * Turns simdjson values into plain integers, doubles and text, giving a default instead of an
 * error. The get_json_* readers look a member up through find_member and pass the resulting
 * pointer, null when absent, to the matching json_*_value function, which does the coercion. For
 * integers that ends in panel_integer, which tries a JSON number first and text second.
 */
#include "parsers/json_members.h"

#include <charconv>
#include <limits>

namespace catalog::parsers {

namespace {
bool member(const simdjson::dom::element& object, const char* name, simdjson::dom::element& value) {
  simdjson::dom::object fields;
  if (object.get_object().get(fields) != simdjson::SUCCESS) return false;
  return fields.at_key(name).get(value) == simdjson::SUCCESS;
}
}  // namespace

// `value` keeps its old content on failure. A lone "-" fails because no digit follows it.
bool parse_strict_int64(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const bool negative = *begin == '-';
  const char* digits = negative ? begin + 1 : begin;
  if (digits == end) return false;
  for (const char* p = digits; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  // from_chars accepts the "-" itself and reports overflow; a "+" never gets here.
  int64_t parsed = 0;
  // Parsing from `begin`, sign included, lets "-9223372036854775808" fit, while
  // "9223372036854775808" overflows and is refused.
  const auto result = std::from_chars(begin, end, parsed);
  if (result.ec != std::errc() || result.ptr != end) return false;
  value = parsed;
  return true;
}

// Summing in unsigned arithmetic makes overflow wrap instead of being undefined. For "-12abc" the
// loop stops at "a" with 12, and 0 - 12 modulo 2^64 casts back to -12.
int64_t parse_int64_prefix(std::string_view text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + uint64_t(text[i] - '0');
  return static_cast<int64_t>(negative ? uint64_t(0) - value : value);
}

bool json_integer(const simdjson::dom::element& value, int64_t& out) {
  switch (value.type()) {
    case simdjson::dom::element_type::INT64:
      out = value.get_int64().value_unsafe();
      return true;
    case simdjson::dom::element_type::UINT64: {
      const uint64_t number = value.get_uint64().value_unsafe();
      // A larger number would turn negative in the cast, so it is refused and `out` stays
      // untouched.
      if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
      out = static_cast<int64_t>(number);
      return true;
    }
    default:
      return false;
  }
}

std::optional<int64_t> panel_integer(const simdjson::dom::element& value, IntegerText text) {
  int64_t number = 0;
  if (json_integer(value, number)) return number;
  std::string_view digits;
  if (value.get_string().get(digits) != simdjson::SUCCESS) return std::nullopt;
  if (text == IntegerText::kLeadingDigits) return parse_int64_prefix(digits);
  if (parse_strict_int64(digits, number)) return number;
  return std::nullopt;
}

// A 0 can mean absent, unreadable or a real 0; a caller that must tell them apart needs
// panel_integer.
int64_t json_int64_value(const simdjson::dom::element* value) {
  return value ? panel_integer(*value, IntegerText::kWhole).value_or(0) : 0;
}

// Text is not converted here, unlike for integers: "7.5" gives 0.0. Integers beyond 2^53 may be
// rounded.
double json_double_value(const simdjson::dom::element* value) {
  if (!value) return 0.0;
  switch (value->type()) {
    case simdjson::dom::element_type::DOUBLE:
      return value->get_double().value_unsafe();
    case simdjson::dom::element_type::INT64:
      return static_cast<double>(value->get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
      return static_cast<double>(value->get_uint64().value_unsafe());
    default:
      return 0.0;
  }
}

// A present but empty string is returned as it is; `fallback` covers only absent and non-string
// values.
std::string_view json_string_value(const simdjson::dom::element* value, std::string_view fallback) {
  std::string_view text;
  if (!value || value->get_string().get(text) != simdjson::SUCCESS) return fallback;
  return text;
}

// The returned pointer aims at `storage`, so it must not outlive it.
const simdjson::dom::element* find_member(const simdjson::dom::element& object, const char* name,
                                          simdjson::dom::element& storage) {
  return member(object, name, storage) ? &storage : nullptr;
}

int64_t get_json_int64(const simdjson::dom::element& object, const char* name) {
  simdjson::dom::element value;
  return json_int64_value(find_member(object, name, value));
}

double get_json_double(const simdjson::dom::element& object, const char* name) {
  simdjson::dom::element value;
  return json_double_value(find_member(object, name, value));
}

// The local `value` is only a handle: a string found lives in the parser's buffers, so the view
// outlasts this call but not the parser's next parse.
std::string_view get_json_string_view(const simdjson::dom::element& object, const char* name,
                                      std::string_view fallback) {
  simdjson::dom::element value;
  return json_string_value(find_member(object, name, value), fallback);
}

std::string get_json_string(const simdjson::dom::element& object, const char* name, std::string_view fallback) {
  return std::string(get_json_string_view(object, name, fallback));
}

}  // namespace catalog::parsers

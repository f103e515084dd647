/*
 * Converts single JSON values and texts into the types that rows need. The json_ functions read a
 * DOM element and fall back to the text functions when a number arrives as a string, while the
 * text functions work on plain views and know nothing of JSON. Unusable input gives zero or empty
 * text; only an unsigned integer too large for int64 raises an error.
 */
#include "ingest/xtream_values.h"

#include <charconv>
#include <stdexcept>

#include "frame/text_util.h"

namespace catalog::parsers {


void throw_json_error(simdjson::error_code error) {
  const char* name = error == simdjson::INCORRECT_TYPE        ? "INCORRECT_TYPE: "
                     : error == simdjson::NUMBER_OUT_OF_RANGE ? "NUMBER_OUT_OF_RANGE: "
                                                              : "";
  throw std::runtime_error(std::string(name) + simdjson::error_message(error));
}

// The view may point into storage, so it is valid only while both the document and an unchanged
// storage live.
std::string_view json_value_text(const simdjson::dom::element* value, std::string& storage) {
  if (!value) return {};
  std::string_view text;
  if (value->get_string().get(text) == simdjson::SUCCESS) return text;
  int64_t number = 0;
  if (!json_integer(*value, number)) return {};
  storage = std::to_string(number);
  return storage;
}

std::string json_value_to_string(const simdjson::dom::element& value) {
  std::string storage;
  return std::string(json_value_text(&value, storage));
}

int32_t text_to_int32(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && util::is_ascii_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  bool digits = false;
  for (; i < text.size() && util::is_ascii_digit(text[i]); ++i) {
    digits = true;
    value = value * 10 + (text[i] - '0');
    // Stops before the sum can overflow, yet lets 2147483648 through so that "-2147483648" still
    // works. Without the minus sign, that value is turned into 0 by the last check.
    if (value > int64_t{INT32_MAX} + 1) return 0;
  }
  if (!digits) return 0;
  if (negative) value = -value;
  return value < INT32_MIN || value > INT32_MAX ? 0 : static_cast<int32_t>(value);
}

bool parse_double_prefix(std::string_view text, double& value) {
  size_t i = 0;
  while (i < text.size() && util::is_ascii_space(text[i])) ++i;
  // from_chars accepts neither leading white space nor a plus sign, so both are skipped by hand.
  // It stops at the first character that does not fit, as at the slash in "8/10".
  if (i < text.size() && text[i] == '+') ++i;
  double parsed = 0.0;
  const auto result = std::from_chars(text.data() + i, text.data() + text.size(), parsed);
  // Returns with value untouched, so a caller's default survives.
  if (result.ec != std::errc()) return false;
  value = parsed;
  return true;
}

double text_to_double(std::string_view text) {
  double value = 0.0;
  return parse_double_prefix(text, value) ? value : 0.0;
}

int64_t json_item_int64(const simdjson::dom::element* value) {
  if (!value) return 0;
  int64_t number = 0;
  // Checked first, so that an id such as 10000000000000000000 fails the ingest instead of turning
  // into 0.
  if (!json_integer(*value, number) && value->is_uint64()) throw_json_error(simdjson::NUMBER_OUT_OF_RANGE);
  return panel_integer(*value, IntegerText::kLeadingDigits).value_or(0);
}

double json_item_double(const simdjson::dom::element* value) {
  if (!value) return 0.0;
  double number = 0.0;
  if (value->is_number() && value->get_double().get(number) == simdjson::SUCCESS) return number;
  std::string_view text;
  return value->get_string().get(text) == simdjson::SUCCESS ? text_to_double(text) : 0.0;
}

int32_t json_item_int32(const simdjson::dom::element* value) {
  if (!value) return 0;
  int64_t number = 0;
  // Integers wrap while texts are range-checked: 4294967297 gives 1, but "4294967297" gives 0.
  if (json_integer(*value, number)) return static_cast<int32_t>(static_cast<uint32_t>(number));
  std::string_view text;
  return value->get_string().get(text) == simdjson::SUCCESS ? text_to_int32(text) : 0;
}

}  // namespace catalog::parsers

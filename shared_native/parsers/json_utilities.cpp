/*
 * Answers one-off questions about JSON text, each with its own short-lived parser, so results
 * leave as owned strings or flags and never as views. A path lookup splits on dots and moves one
 * `current` element down the document, segment by segment, through step_segment and step_key. The
 * word matcher is separate and works on plain text.
 */
#include "parsers/json_utilities.h"

#include <limits>
#include <stdexcept>

#include <simdjson.h>

#include "content/fts_query.h"
#include "frame/text_util.h"
#include "parsers/json_document.h"

namespace catalog::parsers {

namespace {
using simdjson::dom::element;

// The unsigned reading of a C string-to-unsigned: optional white space and
// sign, then digits up to the first other character; a "-" negates modulo 2^64.
uint64_t index_value(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && util::is_ascii_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || !util::is_ascii_digit(text[i])) throw std::invalid_argument("invalid stoull argument");
  uint64_t value = 0;
  for (; i < text.size() && util::is_ascii_digit(text[i]); ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tests before multiplying, so `value` cannot wrap: after 1844674407370955161 a digit 5 still
    // fits, a 6 throws.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      throw std::out_of_range("stoull argument out of range");
    }
    value = value * 10 + digit;
  }
  // "-1" becomes 2^64 - 1, which the caller's size check then rejects.
  return negative ? 0 - value : value;
}

// The scan stops at the first equal key, so later duplicates are ignored; `current` changes only
// on a match.
bool step_key(element& current, std::string_view key) {
  simdjson::dom::object object;
  if (current.get_object().get(object) != simdjson::SUCCESS) return false;
  for (auto field : object) {
    if (field.key == key) {
      current = field.value;
      return true;
    }
  }
  return false;
}

// "items[2]" steps into "items", then takes element 2; "[0]" has no key part and indexes `current`
// directly. Without a closing "]" the whole segment is a key.
bool step_segment(element& current, std::string_view segment) {
  const size_t open = segment.find('[');
  if (open == std::string_view::npos || segment.back() != ']') return step_key(current, segment);
  if (open > 0 && !step_key(current, segment.substr(0, open))) return false;
  // The index is read before the array check, so a malformed one throws even when the value is no
  // array. Reading stops at the first non-digit: "items[0][1]" passes "0][1" and selects element
  // 0.
  const uint64_t index = index_value(segment.substr(open + 1, segment.size() - open - 2));
  simdjson::dom::array array;
  if (current.get_array().get(array) != simdjson::SUCCESS || index >= array.size()) return false;
  return array.at(index).get(current) == simdjson::SUCCESS;
}
}  // namespace

bool is_json_container(std::string_view json) {
  simdjson::dom::parser parser;
  element root;
  if (parse_json(parser, json, root) != simdjson::SUCCESS) return false;
  return root.is_object() || root.is_array();
}

std::optional<std::string> minify_json_text(std::string_view json) {
  simdjson::dom::parser parser;
  element root;
  if (parse_json(parser, json, root) != simdjson::SUCCESS) return std::nullopt;
  return minified(root);
}

std::string json_value_at_path(std::string_view json, std::string_view path) {
  simdjson::dom::parser parser;
  element current;
  if (parse_json(parser, json, current) != simdjson::SUCCESS) return {};
  for (std::string_view segment : util::split(path, '.')) {
    // Empty segments are skipped, so ".a..b." equals "a.b" and an empty path gives the whole
    // document.
    if (segment.empty()) continue;
    if (!step_segment(current, segment)) return {};
  }
  // Strings come back without quotes, which makes an empty string look the same as a missing path.
  std::string_view text;
  if (current.get_string().get(text) == simdjson::SUCCESS) return std::string(text);
  return minified(current);
}

bool matches_all_words(std::string_view text, std::string_view query) {
  const std::vector<std::string> words = util::split_words_lower(query);
  if (words.empty()) return false;
  // Only ASCII letters are folded; other bytes must match exactly.
  std::string lowered(text);
  for (char& c : lowered) c = util::ascii_lower(c);
  for (const std::string& word : words) {
    if (lowered.find(word) == std::string::npos) return false;
  }
  return true;
}

}  // namespace catalog::parsers

/*
 * Cuts text into words byte by byte, either into an FTS5 prefix query or into a list of
 * lower-cased ASCII words. Both functions gather the current word in a local string, emit it at a
 * separator, and emit once more after the loop because the last word may have no separator behind
 * it.
 */
#include "content/fts_query.h"

namespace catalog::util {

namespace {
// The range from tab to carriage return is bytes 9 to 13, so it also takes in newline, vertical
// tab and form feed, whatever the locale.
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool ends_word(char c) {
  if (is_c_space(c)) return true;
  switch (c) {
    case '(':
    case ')':
    case '*':
    case '+':
    case '-':
    case ':':
    case '[':
    case ']':
    case '^':
    case '{':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
}  // namespace

std::string build_fts_prefix_query(std::string_view text) {
  std::string out;
  std::string word;
  auto flush = [&] {
    // Neighbouring separators call this with no word gathered; without the test they would add
    // empty phrases to the query.
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += '"';
    out += word;  // cannot hold a double quote: they are dropped below
    out += "\"*";
    word.clear();
  };
  for (char c : text) {
    // A quote is skipped without ending the word, so ab"cd becomes the single phrase "abcd"*.
    if (c == '"') continue;
    if (ends_word(c)) {
      flush();
    } else {
      word += c;
    }
  }
  flush();
  return out;
}

std::vector<std::string> split_words_lower(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(c)) {
      word += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it must be cleared before the next word
      // is gathered.
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace catalog::util

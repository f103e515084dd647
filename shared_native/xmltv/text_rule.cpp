/*
 * Holds the text steps that the guide readers share. A reader collects an element's text, adding
 * line breaks with append_block_break, and calls finish_element_text once at the end to undo the
 * second level of escaping and trim. Calling that twice would undo one level too many: "&amp;lt;"
 * becomes "&lt;" and then "<". The strict and the second-level decoder share the named references,
 * digit_value and append_utf8, but differ in which numbers they accept.
 */
#include "xmltv/text_rule.h"

#include <algorithm>
#include <cstring>

#include "xmltv/byte_search.h"

namespace catalog::xmltv {

namespace {

// The value must lie below the base, so 'a' is 10 in base 16 but -1 in base 10.
int digit_value(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v >= 0 && v < base ? v : -1;
}

// Names are case-sensitive, and nothing is appended on false, so callers can go on to try a
// numeric reference.
bool decode_named(std::string_view name, std::string& out) {
  char c = 0;
  if (name == "amp") c = '&';
  else if (name == "lt") c = '<';
  else if (name == "gt") c = '>';
  else if (name == "quot") c = '"';
  else if (name == "apos") c = '\'';
  else return false;
  out.push_back(c);
  return true;
}

// The second level: numbers of any length wrap around in 32 bits, "&#X"
// counts as hexadecimal, out-of-range values become U+FFFD.
bool decode_second_level_reference(std::string_view name, std::string& out) {
  if (decode_named(name, out)) return true;
  if (name.size() < 2 || name[0] != '#') return false;
  std::string_view digits = name.substr(1);
  int base = 10;
  if (digits[0] == 'x' || digits[0] == 'X') {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  uint32_t value = 0;
  for (char c : digits) {
    const int d = digit_value(c, base);
    if (d < 0) return false;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  // Tested after the wrap: "#4294967361" is 2^32 + 65 and gives 'A', while "#4294967296" wraps to
  // 0 and is refused.
  if (value == 0) return false;
  append_utf8(out, value);
  return true;
}

}  // namespace

bool is_xml_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_block_element_name(std::string_view name) {
  char letters[4];
  size_t n = 0;
  for (char c : name) {
    // The first byte that is no letter ends the name, so "br/" and "p1" count as br and p.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) break;
    // Keeps a longer name from writing past the buffer; no block name has more than three letters.
    if (n == sizeof letters) return false;
    letters[n++] = static_cast<char>(c | 0x20);
  }
  const std::string_view lower(letters, n);
  return lower == "br" || lower == "p" || lower == "div" || lower == "li";
}

void append_block_break(std::string& text) {
  // The end of one paragraph and the start of the next thus give one line feed together, not two.
  if (text.empty() || text.back() != '\n') text.push_back('\n');
}

bool decode_strict_reference(std::string_view name, std::string& out) {
  if (decode_named(name, out)) return true;
  if (name.size() < 2 || name[0] != '#') return false;
  std::string_view digits = name.substr(1);
  int base = 10;
  if (digits[0] == 'x') {
    base = 16;
    digits.remove_prefix(1);
  }
  // Eight digits reach at most 0xFFFFFFFF, so the 32-bit value below cannot wrap. Leading zeros
  // count towards the eight.
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t value = 0;
  for (char c : digits) {
    const int d = digit_value(c, base);
    if (d < 0) return false;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  append_utf8(out, value);
  return true;
}

void finish_element_text(std::string& text) {
  const size_t first = find_byte(text, 0, '&');
  if (first != std::string::npos) {
    // In place: a decoded reference is never longer than its text. Text
    // before the first '&' stays where it is; runs between references move
    // in one piece.
    size_t write = first;
    std::string decoded;
    for (size_t read = first; read < text.size();) {
      if (text[read] == '&') {
        // Limits the search to the 16 bytes after the '&', so a text full of stray '&' is not
        // scanned to its end for each of them.
        const std::string_view near = std::string_view(text).substr(0, std::min(text.size(), read + 17));
        const size_t semi = find_byte(near, read + 1, ';');
        if (semi != std::string::npos) {
          decoded.clear();
          if (decode_second_level_reference(std::string_view(text).substr(read + 1, semi - read - 1), decoded)) {
            text.replace(write, decoded.size(), decoded);
            write += decoded.size();
            // Reading goes on behind the ';', so a decoded '&' is never taken as the start of
            // another reference. In "a &amp; b" write goes from 2 to 3 and read from 2 to 7; the
            // last two bytes then move down, leaving "a & b".
            read = semi + 1;
            continue;
          }
        }
      }
      // Starts one byte further on, so an '&' that did not decode is copied as plain text with the
      // run behind it.
      const size_t next = find_byte(text, read + 1, '&');
      const size_t stop = next == std::string::npos ? text.size() : next;
      if (write != read) std::memmove(&text[write], &text[read], stop - read);
      write += stop - read;
      read = stop;
    }
    text.resize(write);
  }
  // Trimming follows decoding, so white space written as a reference, such as "&#32;", is trimmed
  // at the ends too.
  size_t end = text.size();
  while (end > 0 && is_xml_white(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && is_xml_white(text[begin])) ++begin;
  // The tail goes first, while `end` still counts from the old start.
  text.erase(end);
  text.erase(0, begin);
}

void append_utf8(std::string& out, uint32_t c) {
  // Both decoders refuse 0 before calling this. U+00E9 takes the two-byte branch: 0xC0 | 3 and
  // 0x80 | 0x29 give C3 A9.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace catalog::xmltv

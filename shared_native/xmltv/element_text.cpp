#include "xmltv/element_text.h"

#include <optional>

#include "xmltv/byte_search.h"

namespace catalog::xmltv {

namespace {

struct Located {
  std::string_view content;
  bool self_closing = false;
};

std::optional<Located> locate(std::string_view body, const TagSet& tags) {
  size_t open = find_text(body, tags.open_lower);
  if (open == std::string_view::npos) open = find_text(body, tags.open_upper);
  if (open == std::string_view::npos) return std::nullopt;
  const size_t gt = find_byte(body, open, '>');
  if (gt == std::string_view::npos) return std::nullopt;
  size_t close = find_text(body, tags.close_lower, gt + 1);
  if (close == std::string_view::npos) close = find_text(body, tags.close_upper, gt + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return Located{body.substr(gt + 1, close - gt - 1), body[gt - 1] == '/'};
}

// The first byte at or after `from` that ends a plain run of text: '<',
// '&' or a carriage return; npos when there is none.
size_t find_special(std::string_view text, size_t from) { return find_any_of_3(text, from, '<', '&', '\r'); }

bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Appends raw character data with its line ends made LF.
void append_raw(std::string_view text, std::string& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
}

// The position of the '>' that ends the tag opened at content[lt], quoted
// attribute values passed over; npos when the tag is not closed.
size_t tag_end(std::string_view content, size_t lt) {
  char quote = 0;
  for (size_t i = lt + 1; i < content.size(); ++i) {
    const char c = content[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

// Markup at content[i] ('<'): its text, if any, added to `scratch`; the
// position after it, or npos when the XML reader must judge it.
size_t read_markup(std::string_view content, size_t i, std::string& scratch) {
  constexpr std::string_view kCdata = "<![CDATA[";
  constexpr std::string_view kComment = "<!--";
  if (content.compare(i, kCdata.size(), kCdata) == 0) {
    const size_t end = content.find("]]>", i + kCdata.size());
    if (end == std::string_view::npos) return end;
    append_raw(content.substr(i + kCdata.size(), end - i - kCdata.size()), scratch);
    return end + 3;
  }
  if (content.compare(i, kComment.size(), kComment) == 0) {
    const size_t end = content.find("-->", i + kComment.size());
    return end == std::string_view::npos ? end : end + 3;
  }
  const size_t name = i + 1 < content.size() && content[i + 1] == '/' ? i + 2 : i + 1;
  if (name >= content.size() || !is_name_start(content[name])) return std::string_view::npos;
  const size_t gt = tag_end(content, i);
  if (gt == std::string_view::npos) return gt;
  size_t name_end = name;
  while (name_end < gt && !is_xml_white(content[name_end]) && content[name_end] != '/') ++name_end;
  if (is_block_element_name(content.substr(name, name_end - name))) append_block_break(scratch);
  return gt + 1;
}

// A numeric reference to the value 0 ("#0", "#x00"): no character the text
// may hold. The XML reader would cut the text at it; it is dropped instead.
bool names_nul(std::string_view name) {
  if (name.size() < 2 || name[0] != '#') return false;
  std::string_view digits = name.substr(1);
  if (digits[0] == 'x') digits.remove_prefix(1);
  return !digits.empty() && digits.find_first_not_of('0') == std::string_view::npos;
}

int digit_of(char c, int base) {
  int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
  return d < base ? d : -1;
}

// The lenient rule's reading of a reference that the XML reader would not
// take: a numeric one with digits of its base and a value other than 0 is
// decoded ("#X" too), any other numeric one dropped, a name kept as written.
void append_lenient_reference(std::string_view name, std::string& out) {
  if (name.empty() || name[0] != '#') {
    out.push_back('&');
    out.append(name);
    out.push_back(';');
    return;
  }
  std::string_view digits = name.substr(1);
  int base = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return;
  uint32_t value = 0;
  for (char c : digits) {
    const int d = digit_of(c, base);
    if (d < 0) return;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  if (value != 0) append_utf8(out, value);
}

// Markup at content[i] that the strict reading leaves to the XML reader, read
// by the lenient rule: an unclosed CDATA section, or a '<' with no '>' after
// it, ends the text there; any other '<' up to the next '>' is a tag (a
// block element's a line break). The position after it, or npos at the end.
size_t read_markup_leniently(std::string_view content, size_t i, std::string& scratch) {
  constexpr std::string_view kCdata = "<![CDATA[";
  if (content.compare(i, kCdata.size(), kCdata) == 0) return std::string_view::npos;
  const size_t gt = find_byte(content, i + 1, '>');
  if (gt == std::string_view::npos) return gt;
  size_t name = i + 1;
  while (name < gt && is_xml_white(content[name])) ++name;
  if (name < gt && content[name] == '/') ++name;
  while (name < gt && is_xml_white(content[name])) ++name;
  size_t name_end = name;
  while (name_end < gt && ((content[name_end] | 0x20) >= 'a' && (content[name_end] | 0x20) <= 'z')) ++name_end;
  if (name_end > name && is_block_element_name(content.substr(name, name_end - name))) append_block_break(scratch);
  return gt + 1;
}

// The walk over an element's content into `scratch`. Strict: false where
// the XML reader must judge. Lenient: never false; what the XML reader
// would refuse is read by the lenient rule instead.
bool walk_content(std::string_view content, size_t first_special, bool lenient, std::string& scratch) {
  scratch.clear();
  scratch.reserve(content.size());
  size_t i = 0;
  while (i < content.size()) {
    const size_t special = i == 0 ? first_special : find_special(content, i);
    scratch.append(content.substr(i, special == std::string_view::npos ? std::string_view::npos : special - i));
    if (special == std::string_view::npos) break;
    i = special;
    if (content[i] == '\r') {
      scratch.push_back('\n');
      i += i + 1 < content.size() && content[i + 1] == '\n' ? 2 : 1;
    } else if (content[i] == '<') {
      const size_t after = read_markup(content, i, scratch);
      if (after != std::string_view::npos) {
        i = after;
      } else if (!lenient) {
        return false;
      } else {
        i = read_markup_leniently(content, i, scratch);
        if (i == std::string_view::npos) break;
      }
    } else {
      const size_t semi = find_byte(content, i + 1, ';');
      if (semi == std::string_view::npos || semi - i > 16) {
        if (!lenient) return false;
        scratch.push_back('&');
        ++i;
        continue;
      }
      const std::string_view name = content.substr(i + 1, semi - i - 1);
      if (!names_nul(name) && !decode_strict_reference(name, scratch)) {
        if (!lenient) return false;
        append_lenient_reference(name, scratch);
      }
      i = semi + 1;
    }
  }
  finish_element_text(scratch);
  return true;
}

bool extract_text(std::string_view body, const TagSet& tags, std::string& out, std::string& scratch, bool lenient) {
  out.clear();
  const auto found = locate(body, tags);
  if (!found || found->self_closing) return true;
  const std::string_view content = found->content;
  const size_t first_special = find_special(content, 0);
  if (first_special == std::string_view::npos) {
    size_t begin = 0, end = content.size();
    while (begin < end && is_xml_white(content[begin])) ++begin;
    while (end > begin && is_xml_white(content[end - 1])) --end;
    out.assign(content.substr(begin, end - begin));
    return true;
  }
  if (!walk_content(content, first_special, lenient, scratch)) return false;
  out.assign(scratch);
  return true;
}

}  // namespace

bool extract_element_text(std::string_view body, const TagSet& tags, std::string& out, std::string& scratch) {
  return extract_text(body, tags, out, scratch, false);
}

void extract_element_text_leniently(std::string_view body, const TagSet& tags, std::string& out,
                                    std::string& scratch) {
  extract_text(body, tags, out, scratch, true);
}

}  // namespace catalog::xmltv

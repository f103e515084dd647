#include "xmltv/element_text.h"

#include <optional>

namespace catalog::xmltv {

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Located {
  std::string_view content;
  bool self_closing = false;
};

std::optional<Located> locate(std::string_view body, const TagSet& tags) {
  size_t open = body.find(tags.open_lower);
  if (open == std::string_view::npos) open = body.find(tags.open_upper);
  if (open == std::string_view::npos) return std::nullopt;
  const size_t gt = body.find('>', open);
  if (gt == std::string_view::npos) return std::nullopt;
  size_t close = body.find(tags.close_lower, gt + 1);
  if (close == std::string_view::npos) close = body.find(tags.close_upper, gt + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return Located{body.substr(gt + 1, close - gt - 1), body[gt - 1] == '/'};
}

int digit_value(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v >= 0 && v < base ? v : -1;
}

// The reference named between '&' and ';' appended to `out`; false for a
// name that is no predefined entity or valid character reference.
bool decode_reference(std::string_view name, std::string& out) {
  if (name == "amp") return out.push_back('&'), true;
  if (name == "lt") return out.push_back('<'), true;
  if (name == "gt") return out.push_back('>'), true;
  if (name == "quot") return out.push_back('"'), true;
  if (name == "apos") return out.push_back('\''), true;
  if (name.size() < 2 || name[0] != '#') return false;
  std::string_view digits = name.substr(1);
  int base = 10;
  if (digits[0] == 'x') {
    base = 16;
    digits.remove_prefix(1);
  }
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

}  // namespace

void append_utf8(std::string& out, uint32_t c) {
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

bool decode_plain_text(std::string_view text, std::string& out) {
  out.clear();
  if (text.find_first_of("&\r") == std::string_view::npos) {
    out.assign(text);
    return true;
  }
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '&') {
      const size_t semi = text.find(';', i + 1);
      if (semi == std::string_view::npos || !decode_reference(text.substr(i + 1, semi - i - 1), out)) return false;
      i = semi;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

bool read_plain_element_text(std::string_view body, const TagSet& tags, std::string& out) {
  out.clear();
  const auto found = locate(body, tags);
  if (!found || found->self_closing) return true;
  const std::string_view content = found->content;
  // The first character data is the text before any markup, unless that
  // text is white space only (the XML reader drops it): then a CDATA section
  // that follows is the first.
  const size_t markup = content.find('<');
  const std::string_view leading = content.substr(0, markup);
  bool blank = true;
  for (char c : leading) {
    if (!is_white(c)) {
      blank = false;
      break;
    }
  }
  if (!blank) return decode_plain_text(leading, out);
  if (markup == std::string_view::npos) return true;
  constexpr std::string_view kCdata = "<![CDATA[";
  if (content.compare(markup, kCdata.size(), kCdata) != 0) return false;
  const size_t end = content.find("]]>", markup + kCdata.size());
  if (end == std::string_view::npos) return false;
  const std::string_view cdata = content.substr(markup + kCdata.size(), end - markup - kCdata.size());
  out.reserve(cdata.size());
  for (size_t i = 0; i < cdata.size(); ++i) {
    if (cdata[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < cdata.size() && cdata[i + 1] == '\n') ++i;
    } else {
      out.push_back(cdata[i]);
    }
  }
  return true;
}

}  // namespace catalog::xmltv

#include "xmltv/element_text.h"

#include <optional>

namespace catalog::xmltv {

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_white(std::string_view text) {
  while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
  return text;
}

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

enum class RefKind { kNotReference, kDropped, kDecoded };

// Decodes the reference name between '&' and ';' into `out`.
RefKind decode_reference(std::string_view name, std::string& out) {
  if (name == "amp") return out.push_back('&'), RefKind::kDecoded;
  if (name == "lt") return out.push_back('<'), RefKind::kDecoded;
  if (name == "gt") return out.push_back('>'), RefKind::kDecoded;
  if (name == "quot") return out.push_back('"'), RefKind::kDecoded;
  if (name == "apos") return out.push_back('\''), RefKind::kDecoded;
  if (name.empty() || name[0] != '#') return RefKind::kNotReference;
  std::string_view digits = name.substr(1);
  int base = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return RefKind::kDropped;
  uint32_t value = 0;
  for (char c : digits) {
    const int d = digit_value(c, base);
    if (d < 0) return RefKind::kDropped;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  if (value == 0) return RefKind::kDropped;
  append_utf8(out, value);
  return RefKind::kDecoded;
}

// The position of the ';' that ends a reference starting at text[amp], or
// npos when there is none within 16 bytes.
size_t reference_end(std::string_view text, size_t amp) {
  const size_t semi = text.find(';', amp + 1);
  if (semi == std::string_view::npos || semi - amp > 16) return std::string_view::npos;
  return semi;
}

bool is_block_tag(std::string_view tag) {
  size_t i = 0;
  while (i < tag.size() && is_white(tag[i])) ++i;
  if (i < tag.size() && tag[i] == '/') {
    ++i;
    while (i < tag.size() && is_white(tag[i])) ++i;
  }
  std::string name;
  while (i < tag.size() && ((tag[i] >= 'a' && tag[i] <= 'z') || (tag[i] >= 'A' && tag[i] <= 'Z'))) {
    name.push_back(static_cast<char>(tag[i] | 0x20));
    ++i;
  }
  return name == "br" || name == "p" || name == "div" || name == "li";
}

void first_pass(std::string_view content, std::string& scratch) {
  size_t i = 0;
  while (i < content.size()) {
    const char c = content[i];
    if (c == '<') {
      if (content.compare(i, 9, "<![CDATA[") == 0) {
        const size_t end = content.find("]]>", i + 9);
        if (end == std::string_view::npos) return;
        scratch.append(content.substr(i + 9, end - i - 9));
        i = end + 3;
        continue;
      }
      const size_t gt = content.find('>', i + 1);
      if (gt == std::string_view::npos) return;
      if (is_block_tag(content.substr(i + 1, gt - i - 1)) && (scratch.empty() || scratch.back() != '\n')) {
        scratch.push_back('\n');
      }
      i = gt + 1;
      continue;
    }
    if (c == '&') {
      const size_t semi = reference_end(content, i);
      if (semi == std::string_view::npos) {
        scratch.push_back('&');
        ++i;
        continue;
      }
      const std::string_view name = content.substr(i + 1, semi - i - 1);
      if (decode_reference(name, scratch) == RefKind::kNotReference) scratch.append(content.substr(i, semi - i + 1));
      i = semi + 1;
      continue;
    }
    scratch.push_back(c);
    ++i;
  }
}

// Decodes one further level of references; undecodable ones stay as text.
void second_pass(std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      const size_t semi = reference_end(text, i);
      if (semi != std::string::npos) {
        const size_t mark = out.size();
        const RefKind kind = decode_reference(std::string_view(text).substr(i + 1, semi - i - 1), out);
        if (kind == RefKind::kDecoded) {
          i = semi + 1;
          continue;
        }
        out.resize(mark);
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  text.swap(out);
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

void extract_element_text(std::string_view body, const TagSet& tags, std::string& out, std::string& scratch) {
  out.clear();
  const auto found = locate(body, tags);
  if (!found || found->content.empty()) return;
  const std::string_view content = found->content;
  if (content.find_first_of("<&") == std::string_view::npos) {
    out.assign(trim_white(content));
    return;
  }
  scratch.clear();
  scratch.reserve(content.size());
  first_pass(content, scratch);
  if (scratch.find('&') != std::string::npos) second_pass(scratch);
  out.assign(trim_white(scratch));
}

bool has_element_text(std::string_view body, const TagSet& tags) {
  const auto found = locate(body, tags);
  if (!found || found->self_closing || found->content.empty()) return false;
  for (char c : found->content) {
    if (!is_white(c)) return true;
  }
  return false;
}

}  // namespace catalog::xmltv

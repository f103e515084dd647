/*
 * Turns the head of an HTTP request into method, path and headers, and answers lookups on the
 * result. `parse` walks the head line by line, takes the method and target from the first line and
 * stores the later ones under lower-case names, which is what `get_header` relies on for its quick
 * path. The target is kept undecoded with its query attached; `get_query_param` and `split_path`
 * each scan it anew on every call, so they follow any change to `path`.
 */
#include "server/http_request.h"

#include <algorithm>

#include "frame/text_util.h"

namespace vp {

namespace {

// Carriage return counts as blank because lines are cut at "\n" and still end in "\r".
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return trim_right(s);
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), catalog::util::ascii_lower);
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string normalise_target(std::string_view target) {
  if ((target.size() >= 7 && starts_with(target, "http://")) ||
      (target.size() >= 8 && starts_with(target, "https://"))) {
    size_t authority = target.find("://") + 3;
    size_t slash = target.find('/', authority);
    return slash == std::string_view::npos ? std::string("/") : std::string(target.substr(slash));
  }
  if (!target.empty() && target.front() != '/') return "/" + std::string(target);
  return std::string(target);
}

// A character that is no hex digit counts as 0, so decoding has no failure case.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

std::string decode_query_value(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '+') {
      out.push_back(' ');
    } else if (v[i] == '%' && i + 2 < v.size()) {
      out.push_back(static_cast<char>(hex_value(v[i + 1]) * 16 + hex_value(v[i + 2])));
      i += 2;
    } else {
      out.push_back(v[i]);
    }
  }
  return out;
}

}  // namespace

HttpRequest HttpRequest::parse(std::string_view head) {
  HttpRequest request;
  size_t line_start = 0;
  bool first = true;
  while (line_start < head.size()) {
    size_t line_end = head.find('\n', line_start);
    std::string_view line = head.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos
                                                                                       : line_end - line_start);
    // Moved on before the line is looked at, so that each `continue` below goes to the next line
    // and the loop ends.
    line_start = line_end == std::string_view::npos ? head.size() : line_end + 1;
    if (first) {
      first = false;
      std::vector<std::string_view> words;
      size_t i = 0;
      // Stops after two words, so the HTTP version is never looked at.
      while (i < line.size() && words.size() < 2) {
        while (i < line.size() && is_blank(line[i])) ++i;
        size_t word_start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > word_start) words.push_back(line.substr(word_start, i - word_start));
      }
      if (!words.empty()) request.method = std::string(words[0]);
      if (words.size() > 1) request.path = normalise_target(words[1]);
      continue;
    }
    // The empty line ends the headers; whatever follows it is not read as a header.
    if (line == "\r") break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers[lower(trim_right(line.substr(0, colon)))] = std::string(trim(line.substr(colon + 1)));
  }
  return request;
}

std::optional<std::string> HttpRequest::get_header(std::string_view name) const {
  // Keys made by `parse` are lower-case, so a lower-case name is found here at once. The scan
  // below serves other spellings, also of keys that were stored in mixed case.
  if (auto it = headers.find(std::string(name)); it != headers.end()) return it->second;
  std::string wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (lower(key) == wanted) return value;
  }
  return std::nullopt;
}

std::optional<std::string> HttpRequest::get_query_param(std::string_view name) const {
  size_t question = path.find('?');
  if (question == std::string::npos) return std::nullopt;
  std::string_view query = std::string_view(path).substr(question + 1);
  size_t pos = 0;
  // `pos` may equal the size after a trailing "&"; the part is then empty, matches nothing and
  // ends the loop.
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    std::string_view part = query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    // The length check comes first so that the index of "=" is in range. The "=" right after the
    // name keeps "ab=3" from matching "a". The name is compared undecoded and with its case.
    if (part.size() > name.size() && starts_with(part, name) && part[name.size()] == '=') {
      return decode_query_value(part.substr(name.size() + 1));
    }
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
  return std::nullopt;
}

std::vector<std::string> HttpRequest::split_path() const {
  std::string_view target = std::string_view(path).substr(0, path.find('?'));
  std::vector<std::string> segments;
  size_t pos = 0;
  while (pos <= target.size()) {
    size_t slash = target.find('/', pos);
    std::string_view piece = target.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    // Leading, doubled and trailing slashes yield empty pieces, so "//api///x/" gives just "api"
    // and "x".
    if (!piece.empty()) segments.emplace_back(piece);
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return segments;
}

}  // namespace vp

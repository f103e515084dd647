/*
 * Resolves a reference by splitting it and the base into components, picking each target component
 * from one of the two, and joining the result. Dot segments are removed from the path unless the
 * base path is taken over as it stands. Nothing is decoded or reported as an error: text that fits
 * no other component ends up in the path, and the case of letters is kept.
 */
#include <string>
#include <string_view>

#include "hls/hls_playlist.h"

namespace catalog::hls {
namespace {

// The five components of RFC 3986 section 3; `has_*` tell an empty component
// from an absent one ("http://h?" has an empty query).
struct UriParts {
  std::string scheme, authority, path, query, fragment;
  bool has_scheme = false, has_authority = false, has_query = false, has_fragment = false;
};

bool is_scheme_char(char c, bool first) {
  bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Appendix B's split, with the scheme checked against its grammar so that a
// relative path holding ":" later on ("a/b:c") stays a path.
UriParts split_uri(std::string_view text) {
  UriParts parts;
  size_t colon = text.find_first_of(":/?#");
  if (colon != std::string_view::npos && colon > 0 && text[colon] == ':') {
    bool valid = true;
    for (size_t i = 0; i < colon && valid; ++i) valid = is_scheme_char(text[i], i == 0);
    if (valid) {
      parts.has_scheme = true;
      parts.scheme = std::string(text.substr(0, colon));
      text.remove_prefix(colon + 1);
    }
  }
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    size_t end = text.find_first_of("/?#");
    parts.has_authority = true;
    parts.authority = std::string(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  // The fragment is cut off before the query is looked for, since a "?" after "#" belongs to the
  // fragment.
  size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    parts.has_fragment = true;
    parts.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  size_t question = text.find('?');
  if (question != std::string_view::npos) {
    parts.has_query = true;
    parts.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  parts.path = std::string(text);
  return parts;
}

// Section 5.2.4.
std::string remove_dot_segments(std::string input) {
  std::string output;
  // Every branch shortens `input`, so the loop ends.
  while (!input.empty()) {
    if (input.rfind("../", 0) == 0) {
      input.erase(0, 3);
    } else if (input.rfind("./", 0) == 0) {
      input.erase(0, 2);
    } else if (input.rfind("/./", 0) == 0) {
      // Erases only "/.", so the slash that begins the next segment stays: "/./g" becomes "/g".
      input.erase(0, 2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.rfind("/../", 0) == 0 || input == "/..") {
      input = input.size() == 3 ? "/" : input.substr(3);
      size_t last = output.rfind('/');
      // Drops the last segment together with its slash. For "/b/c/../g" the output goes from
      // "/b/c" to "/b" and then to "/b/g". At the root the output is already empty, so surplus
      // ".." segments simply vanish.
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // A leading slash moves along with its segment, so the search for the next one starts behind
      // it.
      size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      output += input.substr(0, next);
      input.erase(0, next == std::string::npos ? input.size() : next);
    }
  }
  return output;
}

// Section 5.2.3.
std::string merge_paths(const UriParts& base, const std::string& reference_path) {
  if (base.has_authority && base.path.empty()) return "/" + reference_path;
  size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return reference_path;
  // Everything after the last slash is replaced: "/b/c/d;p" and "g" give "/b/c/g".
  return base.path.substr(0, slash + 1) + reference_path;
}

// Section 5.3.
std::string recompose(const UriParts& parts) {
  std::string out;
  if (parts.has_scheme) out += parts.scheme + ":";
  if (parts.has_authority) out += "//" + parts.authority;
  out += parts.path;
  if (parts.has_query) out += "?" + parts.query;
  if (parts.has_fragment) out += "#" + parts.fragment;
  return out;
}

}  // namespace

std::string resolve_url(const std::string& base, const std::string& reference) {
  UriParts r = split_uri(reference);
  UriParts b = split_uri(base);
  UriParts t;
  if (r.has_scheme) {
    // An absolute reference takes nothing from the base.
    t = r;
    t.path = remove_dot_segments(r.path);
  } else {
    if (r.has_authority) {
      t.authority = r.authority;
      t.has_authority = true;
      t.path = remove_dot_segments(r.path);
      t.query = r.query;
      t.has_query = r.has_query;
    } else {
      if (r.path.empty()) {
        t.path = b.path;
        // With an empty path the base's query survives unless the reference brings its own:
        // against "d;p?q", "" keeps "?q" and "?y" replaces it.
        t.query = r.has_query ? r.query : b.query;
        t.has_query = r.has_query || b.has_query;
      } else {
        t.path = remove_dot_segments(r.path[0] == '/' ? r.path : merge_paths(b, r.path));
        t.query = r.query;
        t.has_query = r.has_query;
      }
      t.authority = b.authority;
      t.has_authority = b.has_authority;
    }
    t.scheme = b.scheme;
    t.has_scheme = b.has_scheme;
  }
  // The base's fragment is dropped in every case, even for an empty reference.
  t.fragment = r.fragment;
  t.has_fragment = r.has_fragment;
  return recompose(t);
}

}  // namespace catalog::hls

/*
 * Copies text through one character at a time and shortens each http or https URL on the way.
 * After a cut the scan jumps to the end of that URL, so nothing inside it is examined or copied
 * again.
 */
#include "proxy/url_mask.h"

#include "frame/text_util.h"

namespace vp {

namespace {

bool starts_with_nocase(std::string_view text, size_t at, std::string_view prefix) {
  // The caller keeps at below the text size, so this unsigned subtraction cannot wrap.
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (catalog::util::ascii_lower(text[at + i]) != prefix[i]) return false;
  }
  return true;
}

bool ends_run(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string mask_urls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t scheme_length = starts_with_nocase(text, i, "http://") ? 7 : starts_with_nocase(text, i, "https://") ? 8 : 0;
    if (scheme_length == 0) {
      out.push_back(text[i++]);
      continue;
    }
    size_t run_end = i + scheme_length;
    while (run_end < text.size() && !ends_run(text[run_end])) ++run_end;
    std::string_view rest = text.substr(i + scheme_length, run_end - i - scheme_length);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The last '@' ends the user information, so "u:p@q@host:80" leaves "host:80".
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    out.append(text.substr(i, scheme_length));
    out.append(authority);
    i = run_end;
  }
  return out;
}

}  // namespace vp

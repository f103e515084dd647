/*
 * Decides whether a name matches, by one of two routes that AdultNamePattern::matches picks from
 * custom_. When it is null, each start position is tried against kTerms, with term_matches_at
 * walking the letters and skip_gap the separators between them; otherwise a compiled regex
 * searches the front of the name. compile treats the default text as the table, so kTerms and
 * default_pattern must change together.
 */
#include "content/adult_name_pattern.h"

#include <array>

namespace catalog::content {

namespace {

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The underscore counts as a word character here but not in is_alnum, so "x_x_x" matches while
// "a_dult" does not.
bool is_word(unsigned char c) { return is_alnum(c) || c == '_'; }
unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// What may stand between two letters of a term.
enum class Gap {
  kNone,
  kNonWord,     // \W*
  kXSeparator,  // \s*[^a-zA-Z0-9]?\s*
};

// A space in the text stands for optional white space (\s*).
struct Term {
  std::string_view text;
  Gap gap;
};

// Terms are written in lower case because only the name's side is folded before comparing. Their
// order has no effect on the result, since one match is enough.
constexpr std::array<Term, 14> kTerms = {{
    {"xxx", Gap::kXSeparator},  // also covers the pattern's plain "xxx"
    {"adult", Gap::kNonWord},
    {"18 +", Gap::kNone},
    {"porn", Gap::kNone},  // also covers "porno"
    {"erot", Gap::kNone},
    {"family stroke", Gap::kNone},
    {"west coast productions", Gap::kNone},
    {"twerk", Gap::kNone},
    {"banned", Gap::kNone},
    {"too hot for", Gap::kNone},
    {"gay", Gap::kNone},
    {"lgbt", Gap::kNone},
    {"trans", Gap::kNone},
    {"nutflix", Gap::kNone},
}};

// Every gap consumes only characters that the next letter of its term can
// never be, so skipping greedily decides each position without backtracking.
size_t skip_gap(std::string_view name, size_t i, Gap gap) {
  const size_t n = name.size();
  auto at = [&](size_t k) { return static_cast<unsigned char>(name[k]); };
  switch (gap) {
    case Gap::kNone:
      return i;
    case Gap::kNonWord:
      while (i < n && !is_word(at(i))) ++i;
      return i;
    case Gap::kXSeparator:
      while (i < n && is_space(at(i))) ++i;
      // At most one separator byte is taken: in "x--x" the second hyphen is left standing where an
      // x is wanted, and the term fails.
      if (i < n && !is_alnum(at(i))) ++i;
      while (i < n && is_space(at(i))) ++i;
      return i;
  }
  return i;
}

// Tests one term anchored at `start`; what follows the term is ignored, so "trans" matches at the
// front of "Transformers".
bool term_matches_at(std::string_view name, size_t start, const Term& term) {
  size_t i = start;
  const size_t n = name.size();
  for (size_t k = 0; k < term.text.size(); ++k) {
    const char want = term.text[k];
    if (want == ' ') {
      while (i < n && is_space(static_cast<unsigned char>(name[i]))) ++i;
      continue;
    }
    if (i >= n || lower(static_cast<unsigned char>(name[i])) != static_cast<unsigned char>(want)) return false;
    ++i;
    // A gap is skipped only between two letters; beside a space in the term, the white space loop
    // above does the work.
    if (k + 1 < term.text.size() && term.text[k + 1] != ' ') i = skip_gap(name, i, term.gap);
  }
  return true;
}

}  // namespace

bool matches_default_adult_pattern(std::string_view name) {
  for (size_t start = 0; start < name.size(); ++start) {
    for (const Term& term : kTerms) {
      if (term_matches_at(name, start, term)) return true;
    }
  }
  return false;
}

const std::string& AdultNamePattern::default_pattern() {
  static const std::string kPattern =
      R"((?:(?:(?:x\s*[^a-zA-Z0-9]?\s*){2}x)|xxx|a\W*d\W*u\W*l\W*t|18\s*\+|porn|porno|erot|family\s*stroke|west\s*coast\s*productions|twerk|banned|too\s*hot\s*for|gay|lgbt|trans|nutflix))";
  return kPattern;
}

AdultNamePattern AdultNamePattern::make_default() { return AdultNamePattern(); }

std::optional<AdultNamePattern> AdultNamePattern::compile(const std::string& pattern) {
  if (pattern.empty() || pattern == default_pattern()) return make_default();
  try {
    AdultNamePattern compiled;
    // Copies of the pattern share this one compiled regex, which is const and so needs no lock.
    compiled.custom_ =
        std::make_shared<const std::regex>(pattern, std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    return compiled;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool AdultNamePattern::matches(std::string_view name) const {
  // Needed for custom patterns such as ".*", which would match empty text.
  if (name.empty()) return false;
  if (!custom_) return matches_default_adult_pattern(name);
  // The cut is in bytes and acts as the end of the text: a match starting at byte 550 is missed,
  // and "$" matches at byte 512 of a longer name.
  const std::string_view tested = name.substr(0, kMaxTestedNameBytes);
  try {
    return std::regex_search(tested.begin(), tested.end(), *custom_);
  } catch (const std::exception&) {
    return false;  // the matcher's own complexity limit
  }
}

}  // namespace catalog::content

#pragma once
// The test that marks catalogue names adult. Names come from providers, so
// the test must stay bounded on any input: the default pattern is matched by
// hand-written code in one linear pass per start position, never by
// std::regex (whose libstdc++ matcher recurses once per character and can
// overflow the stack on a long name). A caller's own pattern is run through
// std::regex (ECMAScript, case-insensitive) on at most the first
// kMaxTestedNameBytes bytes of a name.
//
// Values are immutable after construction and safe to share between threads.

#include <cstddef>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

namespace catalog::content {

class AdultNamePattern {
 public:
  static constexpr size_t kMaxTestedNameBytes = 512;
  // The 177-character default: three x's with at most one separator between
  // neighbours, "xxx", a-d-u-l-t with any non-word characters between the
  // letters, "18+" and a list of words and phrases, anywhere in any case.
  static const std::string& default_pattern();

  // The default pattern; never fails.
  static AdultNamePattern make_default();
  // An empty text or the default text gives the default. Another pattern
  // that does not compile gives nothing (the caller falls back).
  static std::optional<AdultNamePattern> compile(const std::string& pattern);

  // True when a match is found anywhere in the name; an empty name never matches.
  bool matches(std::string_view name) const;
  bool is_default() const { return custom_ == nullptr; }

 private:
  AdultNamePattern() = default;
  std::shared_ptr<const std::regex> custom_;  // null: the hand-written default
};

// The hand-written form of the default pattern, exposed for its test.
bool matches_default_adult_pattern(std::string_view name);

}  // namespace catalog::content

#pragma once
// Reading the title or description of one cut programme element straight
// from its raw bytes, without an XML parser.
//
// The element is found by its tags in the body (the bytes after the
// programme's start tag): the first lower-case opening tag, else the first
// upper-case one; the first '>' after it; the first lower-case closing tag
// after that, else the upper-case one. extract_element_text then drops
// markup, keeps CDATA content, decodes entity and character references (two
// levels: "&amp;lt;" gives "<"), turns br/p/div/li tags into one line feed
// and trims blanks, tabs, line feeds and carriage returns at both ends.
// Invalid code points in character references become U+FFFD, so valid UTF-8
// input gives valid UTF-8 output.
//
// `scratch` is the caller's work text, reused from call to call. Pure
// otherwise; not thread-safe only in what it shares through the arguments.

#include <cstdint>
#include <string>
#include <string_view>

namespace catalog::xmltv {

struct TagSet {
  std::string_view open_lower;
  std::string_view open_upper;
  std::string_view close_lower;
  std::string_view close_upper;
};

inline constexpr TagSet kTitleTags{"<title", "<TITLE", "</title>", "</TITLE>"};
inline constexpr TagSet kDescriptionTags{"<desc", "<DESC", "</desc>", "</DESC>"};

void extract_element_text(std::string_view body, const TagSet& tags, std::string& out, std::string& scratch);

// True when the element is present and closed, not written "<x/>", and its
// raw content holds a byte other than white space (nothing is decoded).
bool has_element_text(std::string_view body, const TagSet& tags);

// Appends the UTF-8 form of a code point; surrogates and values above
// U+10FFFF are written as U+FFFD.
void append_utf8(std::string& out, uint32_t code_point);

}  // namespace catalog::xmltv

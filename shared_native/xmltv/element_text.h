#pragma once
// Reading the title or description of one cut programme element straight
// from its raw bytes, without an XML parser, for the common case only.
//
// Every XMLTV reader of the core takes one text rule: the text of an element
// is its first character-data child as the XML reader delivers it (entity
// and character references decoded once, line ends normalised to LF, text
// made of white space only dropped, nothing trimmed). This reader gives
// exactly that for the common forms (text, or one CDATA section after
// nothing but white space, whatever follows); for anything else it answers
// that the element needs the XML reader, so both readers of a guide always
// agree on its texts.
//
// The element is found by its tags in the body (the bytes after the
// programme's start tag): the first lower-case opening tag, else the first
// upper-case one; the first '>' after it; the first lower-case closing tag
// after that, else the upper-case one. Pure; any thread.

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

// Sets `out` to the element's text and answers true; `out` is empty when the
// element is missing, unclosed, written "<x/>" or holds only white space.
// Answers false (with `out` unspecified) when the first character data is
// not found before other markup (a child element or comment first, an
// unclosed CDATA section) or holds a '&' that does not begin a well-formed
// predefined or character reference to a valid character: the XML reader
// decides.
bool read_plain_element_text(std::string_view body, const TagSet& tags, std::string& out);

// Decodes the predefined and character references of markup-free text and
// normalises CR LF and lone CR to LF, as the XML reader does. False when a
// '&' does not begin a well-formed reference to a valid character.
bool decode_plain_text(std::string_view text, std::string& out);

// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogates).
void append_utf8(std::string& out, uint32_t code_point);

}  // namespace catalog::xmltv

#pragma once
// Reading the title or description of one cut programme element straight
// from its raw bytes, without an XML parser.
//
// The text follows the readers' one rule (text_rule.h): markup is dropped,
// CDATA content kept, references decoded, br/p/div/li tags (opening or
// closing, any case) become a line feed unless the text already ends with
// one, one further level of escaping is undone and the result is trimmed.
// Raw carriage returns become line feeds as the XML reader makes them.
//
// The element is found by its tags in the body (the bytes after the
// programme's start tag): the first lower-case opening tag, else the first
// upper-case one; the first '>' after it; the first lower-case closing tag
// after that, else the upper-case one.
//
// Where this reading could differ from the XML reader's, it does not guess:
// it answers that the element is the XML reader's to read. Markup is not
// checked for balance (an HTML-style "<br>" is read as a line break).

#include <string>
#include <string_view>

#include "xmltv/text_rule.h"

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
// element is missing, unclosed, written "<x/>" or holds no text. Answers
// false (with `out` unspecified) for content the XML reader must judge: a
// '&' that is no well-formed predefined or character reference to a valid
// character, a '<' that opens no tag, comment or CDATA section (a processing
// instruction or declaration included), or a tag, comment or CDATA section
// that is not closed. `scratch` is the caller's work text, reused from call
// to call.
// A numeric reference to the value 0 is dropped: the XML reader would end
// the text there.
bool extract_element_text(std::string_view body, const TagSet& tags, std::string& out, std::string& scratch);

// The same reading where the XML reader refuses the element, so that a bad
// character never costs a programme: a '<' with no '>' after it, or an
// unclosed CDATA section, ends the text there; any other '<' up to the next
// '>' is a tag; a '&' without its ';' within 16 bytes stays, an unknown name
// stays with its ';', a numeric reference with a wrong digit or the value 0
// is dropped and one of the form "#X41" decoded.
void extract_element_text_leniently(std::string_view body, const TagSet& tags, std::string& out,
                                    std::string& scratch);

}  // namespace catalog::xmltv

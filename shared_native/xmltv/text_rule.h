#pragma once
// The one rule by which every guide reader of the core turns an element into
// text, whether it reads raw bytes (element_text.h) or an XML tree
// (xml_node_text.h): markup dropped, CDATA kept, references decoded, the
// block elements br, p, div and li as line breaks, one further level of
// escaping undone (guides often escape their texts twice), and the result
// trimmed of blanks, tabs, line feeds and carriage returns. The pieces here
// are the steps both readers share, so they cannot drift apart. Pure.

#include <cstdint>
#include <string>
#include <string_view>

namespace catalog::xmltv {

bool is_xml_white(char c);

// True for an element name whose leading run of ASCII letters is br, p, div
// or li in any case.
bool is_block_element_name(std::string_view name);

// The line feed a block element gives at its start and at its end: one,
// unless the text already ends with one (an empty text does get one).
void append_block_break(std::string& text);

// Undoes one further level of escaping and trims. A '&' that does not start
// a predefined or numeric reference to a character (with its ';' within 16
// bytes, a known name, digits of its base, a value other than 0) stays as
// it is.
void finish_element_text(std::string& text);

// Decodes one reference named between '&' and ';' the way the XML reader
// does and appends it; false for anything the XML reader might read another
// way (an unknown name, "&#X", a value 0, a surrogate, beyond U+10FFFF).
bool decode_strict_reference(std::string_view name, std::string& out);

// Appends the UTF-8 form of a code point; surrogates and values above
// U+10FFFF are written as U+FFFD.
void append_utf8(std::string& out, uint32_t code_point);

}  // namespace catalog::xmltv

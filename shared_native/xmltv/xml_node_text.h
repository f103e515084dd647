#pragma once
// How the XMLTV readers take texts out of a pugixml tree, by the same rule
// as the raw-byte reader (text_rule.h): the character data and CDATA of the
// element and of every element inside it, in document order, br/p/div/li
// elements giving a line break at their start and end, then one further
// level of escaping undone and the result trimmed. Bytes that are no UTF-8
// (a character reference to a surrogate) become U+FFFD. The tree must be
// parsed with kGuideParseOptions so that white space between inner elements
// is kept as the raw-byte reader keeps it. Empty when absent. Pure.

#include <pugixml.hpp>

#include <string>

namespace catalog::xmltv {

inline constexpr unsigned int kGuideParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

std::string node_text(const pugi::xml_node& element);
std::string child_text(const pugi::xml_node& parent, const char* child_name);
std::string first_icon_src(const pugi::xml_node& parent);
// The attribute's text, or that of `fallback` when it is absent or empty.
std::string attribute_or(const pugi::xml_node& element, const char* name, const char* fallback);

}  // namespace catalog::xmltv

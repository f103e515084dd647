#pragma once
// How the XMLTV readers take texts out of a pugixml tree: the first
// character-data child (plain or CDATA) of an element, untrimmed, and the
// "src" of an element's first "icon" child. Empty when absent. Pure.

#include <pugixml.hpp>

#include <string>

namespace catalog::xmltv {

std::string node_text(const pugi::xml_node& element);
std::string child_text(const pugi::xml_node& parent, const char* child_name);
std::string first_icon_src(const pugi::xml_node& parent);
// The attribute's text, or that of `fallback` when it is absent or empty.
std::string attribute_or(const pugi::xml_node& element, const char* name, const char* fallback);

}  // namespace catalog::xmltv

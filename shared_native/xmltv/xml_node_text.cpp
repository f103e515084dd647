#include "xmltv/xml_node_text.h"

#include "xmltv/text_encoding.h"

namespace catalog::xmltv {

std::string node_text(const pugi::xml_node& element) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      // A character reference to a surrogate or beyond U+10FFFF decodes to
      // bytes that are no UTF-8; they become U+FFFD like any invalid input.
      std::string text;
      append_valid_utf8(child.value(), text, false);
      return text;
    }
  }
  return {};
}

std::string child_text(const pugi::xml_node& parent, const char* child_name) {
  const pugi::xml_node child = parent.child(child_name);
  return child ? node_text(child) : std::string();
}

std::string first_icon_src(const pugi::xml_node& parent) { return parent.child("icon").attribute("src").value(); }

std::string attribute_or(const pugi::xml_node& element, const char* name, const char* fallback) {
  const char* value = element.attribute(name).value();
  if (value[0] != '\0') return value;
  return element.attribute(fallback).value();
}

}  // namespace catalog::xmltv

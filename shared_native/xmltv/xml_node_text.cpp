/*
 * Reads texts and attributes from a pugixml tree. node_text walks the nodes below an element in
 * document order, collects character data and block breaks, and leaves unescaping and trimming to
 * finish_element_text. Absent nodes and attributes need no checks, since pugixml answers them with
 * null handles and empty strings.
 */
#include "xmltv/xml_node_text.h"

#include "parsers/text_encoding.h"
#include "xmltv/text_rule.h"

namespace catalog::xmltv {

namespace {

bool is_block(const pugi::xml_node& node) {
  return node.type() == pugi::node_element && is_block_element_name(node.name());
}

}  // namespace

std::string node_text(const pugi::xml_node& element) {
  std::string text;
  // Walked without recursion: a guide may nest elements arbitrarily deep.
  pugi::xml_node node = element.first_child();
  while (node) {
    const pugi::xml_node_type type = node.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata) parsers::append_valid_utf8(node.value(), text, false);
    if (is_block(node)) append_block_break(text);
    if (type == pugi::node_element && node.first_child()) {
      node = node.first_child();
      continue;
    }
    // For an empty `<br/>` both calls run, but the second finds the line feed already there.
    if (is_block(node)) append_block_break(text);
    // Climbs until a node has a next sibling, closing block elements on the way. Stopping at
    // `element` keeps the walk out of its own siblings.
    while (node != element && !node.next_sibling()) {
      node = node.parent();
      if (node != element && is_block(node)) append_block_break(text);
    }
    node = node == element ? pugi::xml_node() : node.next_sibling();
  }
  finish_element_text(text);
  return text;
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

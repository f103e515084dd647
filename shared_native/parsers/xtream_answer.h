#pragma once
// The frame shared by the parsers of Xtream panel answers: one answer text in,
// one compact JSON document of the system's own format out.
//
// parse_panel_answer throws std::runtime_error with "Empty JSON data" for an
// empty text and with `parse_error` (followed by the library's message when
// `with_library_message`) when the text is not valid JSON. Answers of an
// unexpected shape are no error: the builders then write empty lists.

#include <stdexcept>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "frame/json_writer.h"

namespace catalog::parsers {

simdjson::dom::element parse_panel_answer(simdjson::dom::parser& parser, std::string_view json,
                                          const char* parse_error, bool with_library_message = false);

// Calls `write_item(object)` for each element of `array` that is an object.
template <typename WriteItem>
void for_each_object(const simdjson::dom::array& array, WriteItem&& write_item) {
  for (simdjson::dom::element item : array) {
    if (item.type() == simdjson::dom::element_type::OBJECT) write_item(item);
  }
}

// Writes {"<key>":[...]} with one object per object element of `items`
// (null: an empty list), its members written by `write_members(out, item)`.
template <typename Writer, typename WriteMembers>
void write_object_list(Writer& out, const char* key, const simdjson::dom::array* items, WriteMembers&& write_members) {
  out.begin_object();
  out.key(key);
  out.begin_array();
  if (items) {
    for_each_object(*items, [&](const simdjson::dom::element& item) {
      out.begin_object();
      write_members(out, item);
      out.end_object();
    });
  }
  out.end_array();
  out.end_object();
}

// Visits the episodes of a series answer's "episodes" value: the elements of
// an array, or for an object (one member per season) the elements of each
// member that is an array, in order. Any other value has none.
template <typename Visit>
void for_each_episode(const simdjson::dom::element& episodes, Visit&& visit) {
  simdjson::dom::array list;
  simdjson::dom::object seasons;
  if (episodes.get_array().get(list) == simdjson::SUCCESS) {
    for (simdjson::dom::element episode : list) visit(episode);
  } else if (episodes.get_object().get(seasons) == simdjson::SUCCESS) {
    for (auto season : seasons) {
      if (season.value.get_array().get(list) != simdjson::SUCCESS) continue;
      for (simdjson::dom::element episode : list) visit(episode);
    }
  }
}

// The array `value` is, or the array member `name` of the object `value` is.
bool array_or_member_array(const simdjson::dom::element& value, const char* name, simdjson::dom::array& out);

}  // namespace catalog::parsers

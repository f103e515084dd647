/*
 * Turns the map into JSON object text and back, entry by entry, so the order of the text and that
 * of the entries match.
 */
#include "plex/ordered_text_map.h"

#include "plex/ordered_json.h"

namespace app {

OrderedTextMap OrderedTextMap::fromJsonText(const QByteArray& objectText) {
  OrderedTextMap map;
  const auto members = ordered_json::objectMembers(objectText);
  if (!members) return map;
  for (const auto& [key, raw] : *members) {
    const QJsonValue value = ordered_json::decode(raw);
    // A repeated key keeps its first place and takes its last text value, because set overwrites
    // in place.
    if (value.isString()) map.set(key, value.toString());
  }
  return map;
}

QByteArray OrderedTextMap::toJsonText() const {
  QByteArray text = "{";
  for (const auto& [key, value] : entries_) {
    if (text.size() > 1) text += ',';
    text += ordered_json::quote(key) + ':' + ordered_json::quote(value);
  }
  return text + '}';
}

}  // namespace app

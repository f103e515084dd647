/*
 * Turns a guide into JSON in one pass over a parsed tree: the text is made UTF-8, the channels are
 * collected, then the programmes, and write_guide_document renders both maps. The programme loop
 * also adds to the channel map, so it has to run after the declared channels are in.
 */
#include "xmltv/document_reader.h"

#include <pugixml.hpp>

#include <stdexcept>
#include <unordered_set>

#include "parsers/text_encoding.h"
#include "xmltv/episode_number.h"
#include "xmltv/guide_document.h"
#include "xmltv/json_string_list.h"
#include "xmltv/xml_node_text.h"
#include "xmltv/xmltv_time.h"

namespace catalog::xmltv {

std::string parse_xmltv(std::string_view text, std::string_view channel_filter, int64_t window_start,
                        int64_t window_end) {
  const std::string utf8 = parsers::to_utf8(text);
  pugi::xml_document doc;
  // The encoding is given outright so that pugixml does not go by the declaration, which may name
  // the encoding the text had before conversion.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(utf8.data(), utf8.size(), kGuideParseOptions, pugi::encoding_utf8);
  if (!parsed) throw std::runtime_error(std::string("XML parse error: ") + parsed.description());

  std::unordered_set<std::string> filter;
  if (!channel_filter.empty()) {
    for (std::string& id : read_json_string_array(channel_filter).items) filter.insert(std::move(id));
  }
  const auto accepted = [&](const std::string& id) { return filter.empty() || filter.count(id) > 0; };

  const pugi::xml_node tv = doc.child("tv");
  if (!tv) throw std::runtime_error("Invalid XMLTV: no <tv> root element");

  ChannelMap channels;
  for (pugi::xml_node node = tv.child("channel"); node; node = node.next_sibling("channel")) {
    const std::string id = node.attribute("id").value();
    if (!accepted(id)) continue;
    // Assignment lets the last declaration of a repeated id win.
    channels[id] = XmltvChannelInfo{id, child_text(node, "display-name"), first_icon_src(node)};
  }

  ProgrammeMap programmes;
  uint64_t written = 0;
  for (pugi::xml_node node = tv.child("programme"); node; node = node.next_sibling("programme")) {
    const std::string channel = node.attribute("channel").value();
    if (!accepted(channel)) continue;
    // Done before the time checks, so an undeclared channel is listed under its id even when its
    // programmes are dropped.
    if (channels.find(channel) == channels.end()) channels[channel] = XmltvChannelInfo{channel, channel, {}};
    XmltvProgrammeRecord record;
    record.start = parse_xmltv_time(node.attribute("start").value());
    if (record.start < 1) continue;
    record.stop = parse_xmltv_time(node.attribute("stop").value());
    // Without a usable stop the programme has zero length, and the window tests below see its
    // start twice.
    if (record.stop < 1) record.stop = record.start;
    // Both bounds are inclusive: a stop of 1700003600 passes a window starting at 1700003600 but
    // not one starting at 1700003601.
    if (window_start > 0 && record.stop < window_start) continue;
    if (window_end > 0 && record.start > window_end) continue;
    record.channel = channel;
    record.title = child_text(node, "title");
    record.description = child_text(node, "desc");
    record.category = child_text(node, "category");
    record.icon = first_icon_src(node);
    record.episode = parse_episode_num(node);
    programmes[channel].push_back(std::move(record));
    ++written;
  }
  return write_guide_document(channels, programmes, written);
}

}  // namespace catalog::xmltv

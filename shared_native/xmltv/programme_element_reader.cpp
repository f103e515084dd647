#include "xmltv/programme_element_reader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

#include "xmltv/byte_search.h"
#include "xmltv/element_text.h"
#include "xmltv/fallback_counter.h"
#include "xmltv/programme_length.h"
#include "xmltv/xml_node_text.h"
#include "xmltv/xmltv_time.h"

namespace catalog::xmltv {

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_name_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'; }

struct StartAttributes {
  std::string_view channel, start, stop;
};

// The quoted value that follows the first " name=" at `at` (the position
// after the '='); empty when unquoted or unclosed.
std::string_view quoted_value(std::string_view tag, size_t at) {
  if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\'')) return {};
  const size_t close = find_byte(tag, at + 1, tag[at]);
  if (close == std::string_view::npos) return {};
  return tag.substr(at + 1, close - at - 1);
}

// For each of " channel=", " start=" and " stop=", the quoted value after
// its first occurrence in the start tag (empty when absent, unquoted or
// unclosed): one pass over the tag's blanks instead of a search per name.
StartAttributes quick_attributes(std::string_view tag) {
  constexpr std::string_view kChannel = "channel=", kStart = "start=", kStop = "stop=";
  StartAttributes found;
  bool channel = false, start = false, stop = false;
  size_t at = 0;
  while (!(channel && start && stop)) {
    const size_t blank = find_byte(tag, at, ' ');
    if (blank == std::string_view::npos) break;
    at = blank + 1;
    const std::string_view rest = tag.substr(at);
    if (!channel && rest.substr(0, kChannel.size()) == kChannel) {
      channel = true;
      found.channel = quoted_value(tag, at + kChannel.size());
    } else if (!start && rest.substr(0, kStart.size()) == kStart) {
      start = true;
      found.start = quoted_value(tag, at + kStart.size());
    } else if (!stop && rest.substr(0, kStop.size()) == kStop) {
      stop = true;
      found.stop = quoted_value(tag, at + kStop.size());
    }
  }
  return found;
}

// Every attribute of the start tag; the last match of a name wins.
void scan_attributes(std::string_view tag, StartAttributes& found) {
  size_t i = 0;
  while (i < tag.size()) {
    while (i < tag.size() && is_white(tag[i])) ++i;
    const size_t name_start = i;
    while (i < tag.size() && is_name_byte(tag[i])) ++i;
    if (i == name_start) {
      ++i;
      continue;
    }
    const std::string_view name = tag.substr(name_start, i - name_start);
    while (i < tag.size() && is_white(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && is_white(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const size_t close = tag.find(tag[i], i + 1);
    if (close == std::string_view::npos) return;
    const std::string_view value = tag.substr(i + 1, close - i - 1);
    if (name == "channel") found.channel = value;
    else if (name == "start" || name == "start_timestamp") found.start = value;
    else if (name == "stop" || name == "stop_timestamp") found.stop = value;
    i = close + 1;
  }
}

// The last stop time read on this thread, text and value: a guide lists a
// channel's programmes in order, so a programme usually starts where the one
// before it stopped, and its start needs no second reading.
struct RememberedTime {
  char text[32];
  size_t size = 0;
  int64_t value = 0;

  bool holds(std::string_view candidate) const {
    return size != 0 && candidate.size() == size && std::memcmp(candidate.data(), text, size) == 0;
  }
  void keep(std::string_view read, int64_t seconds) {
    // An absent stop is no text to remember (and may have no bytes to copy).
    if (read.empty() || read.size() > sizeof text) {
      size = 0;
      return;
    }
    std::memcpy(text, read.data(), read.size());
    size = read.size();
    value = seconds;
  }
};
thread_local RememberedTime last_stop;

int64_t read_time(std::string_view text) {
  return last_stop.holds(text) ? last_stop.value : parse_xmltv_time(text);
}

XmltvProgrammeRecord make_record(std::string channel, int64_t start, int64_t stop, std::string title,
                                 std::string description) {
  XmltvProgrammeRecord record;
  record.event_channel = channel;
  record.channel = std::move(channel);
  record.start = record.event_start = start;
  record.stop = record.event_stop = stop;
  record.title = std::move(title);
  record.description = std::move(description);
  return record;
}

}  // namespace

std::string wrap_element(std::string_view element) {
  std::string text;
  text.reserve(element.size() + 64);
  text.append(kDocumentHead).append(element).append(kDocumentTail);
  return text;
}

bool read_programme_element_into(std::string_view element, const TimeWindow& window, std::string& scratch,
                                 XmltvProgrammeRecord& out) {
  const auto full_parse = [&] {
    auto record = read_programme_full_parse(element, window);
    if (record) out = std::move(*record);
    return record.has_value();
  };
  if (element.empty()) return false;
  const size_t gt = find_byte(element, 0, '>');
  if (gt == std::string_view::npos) return false;
  const std::string_view tag = element.substr(0, gt);
  const std::string_view body = element.substr(gt + 1);

  StartAttributes found = quick_attributes(tag);
  if (found.channel.empty() || found.start.empty() || found.stop.empty()) scan_attributes(tag, found);
  if (found.channel.empty()) return false;
  // The XML reader decodes references in attribute values and turns tabs
  // and line ends in them into blanks; such a channel id is its to read.
  const auto needs_reader = [](char c) { return c == '&' || c == '\t' || c == '\n' || c == '\r'; };
  if (std::any_of(found.channel.begin(), found.channel.end(), needs_reader)) return full_parse();

  const int64_t start = read_time(found.start);
  if (start <= 0) return false;
  int64_t stop = read_time(found.stop);
  last_stop.keep(found.stop, stop);
  if (lacks_positive_length(start, stop)) {
    count_programme_without_length();
    return false;
  }
  if (stop <= 0) {
    if (!found.stop.empty()) return full_parse();
    stop = start;
  }
  if (!window.contains(start, stop)) return false;

  if (!extract_element_text(body, kTitleTags, out.title, scratch) ||
      !extract_element_text(body, kDescriptionTags, out.description, scratch)) {
    if (full_parse()) return true;
    // The XML reader refused the element (a bare '<' in a text, say): a bad
    // character costs the text after it, never the programme.
    extract_element_text_leniently(body, kTitleTags, out.title, scratch);
    extract_element_text_leniently(body, kDescriptionTags, out.description, scratch);
  }
  out.channel.assign(found.channel);
  out.event_channel.assign(found.channel);
  out.start = out.event_start = start;
  out.stop = out.event_stop = stop;
  return true;
}

std::optional<XmltvProgrammeRecord> read_programme_element(std::string_view element, const TimeWindow& window,
                                                           std::string& scratch) {
  XmltvProgrammeRecord record;
  if (!read_programme_element_into(element, window, scratch, record)) return std::nullopt;
  return record;
}

std::optional<XmltvProgrammeRecord> read_programme_full_parse(std::string_view element, const TimeWindow& window) {
  count_programme_fallback();
  const std::string text = wrap_element(element);
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size(), kGuideParseOptions, pugi::encoding_utf8)) return std::nullopt;
  const pugi::xml_node programme = doc.child("tv").child("programme");
  if (!programme) return std::nullopt;
  std::string channel = programme.attribute("channel").value();
  if (channel.empty()) return std::nullopt;
  const int64_t start = parse_xmltv_time(attribute_or(programme, "start", "start_timestamp"));
  if (start <= 0) return std::nullopt;
  int64_t stop = parse_xmltv_time(attribute_or(programme, "stop", "stop_timestamp"));
  if (lacks_positive_length(start, stop)) {
    count_programme_without_length();
    return std::nullopt;
  }
  if (stop <= 0) stop = start;
  if (!window.contains(start, stop)) return std::nullopt;
  return make_record(std::move(channel), start, stop, child_text(programme, "title"), child_text(programme, "desc"));
}

}  // namespace catalog::xmltv

/*
 * Cuts channel and programme elements out of guide text that arrives in pieces. feed() appends a
 * converted piece to `text`, notes its tail and runs a loop with two states: it looks for a start
 * tag, or for the end tag of the open element. scan_pos_ is the next byte to look at or the open
 * element's first byte, and search_from_ is where the end-tag search resumes. Text is erased only
 * while no element is open, so both stay valid. Programme cuts go to the element reader, channel
 * cuts through an XML tree. finish() belongs after the last feed().
 */
#include "xmltv/stream_parser.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

#include "frame/logger.h"
#include "xmltv/byte_search.h"
#include "xmltv/episode_number.h"
#include "xmltv/programme_element_reader.h"
#include "xmltv/xml_node_text.h"
#include "xmltv/xmltv_time.h"

namespace catalog::xmltv {

namespace {

constexpr std::string_view kProgrammeOpen = "<programme";
constexpr std::string_view kChannelOpen = "<channel";
constexpr std::string_view kProgrammeClose = "</programme>";
constexpr std::string_view kChannelClose = "</channel>";

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `lower` must be in lower case, since only the text is folded, and `pos` must not lie past the
// end of `text`, or the unsigned subtraction would wrap.
bool iequals_at(std::string_view text, size_t pos, std::string_view lower) {
  if (text.size() - pos < lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (fold(text[pos + i]) != lower[i]) return false;
  }
  return true;
}

// First end tag `lower` (any case) at or after `from`.
size_t find_end_tag(std::string_view text, size_t from, std::string_view lower) {
  while (from < text.size()) {
    const size_t at = find_byte(text, from, '<');
    if (at == std::string_view::npos) return std::string_view::npos;
    if (iequals_at(text, at, lower)) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

}  // namespace

// With a candidate as long as the tag this is a comparison for equality, as find_start_tag() uses
// it. An empty candidate matches any tag, so callers pass at least one byte.
bool is_tag_prefix(std::string_view candidate, std::string_view tag) {
  if (candidate.size() > tag.size()) return false;
  for (size_t i = 0; i < candidate.size(); ++i) {
    if (fold(candidate[i]) != fold(tag[i])) return false;
  }
  return true;
}

XmltvStreamParser::XmltvStreamParser(vyk_xmltv_document_cb cb, void* data) : callback(cb), user_data(data) {}

void XmltvStreamParser::feed(std::string_view chunk) {
  const size_t before = text.size();
  transcoder_.feed(chunk, text);
  // Has to run before process_buffer(), which may erase the bytes just added; `before` limits it
  // to the new ones.
  keep_tail(before);
  process_buffer();
}

void XmltvStreamParser::keep_tail(size_t from) {
  constexpr size_t kTailBytes = 64;
  const std::string_view added = std::string_view(text).substr(std::min(from, text.size()));
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
  size_t end = added.size();
  while (end > 0 && blank(added[end - 1])) --end;
  if (end == 0) return;  // white space alone leaves the tail as it was
  // Blanks that end a piece are not kept, so the tail is no exact copy: an end tag split as "/tv "
  // and its closing bracket is kept without the blank, which root_closed() accepts just the same.
  const std::string_view kept = added.substr(0, end);
  if (kept.size() >= kTailBytes) {
    tail_.assign(kept.substr(kept.size() - kTailBytes));
  } else {
    tail_.append(kept);
    if (tail_.size() > kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
  }
}

bool XmltvStreamParser::root_closed() const {
  const size_t lt = tail_.rfind('<');
  // An empty tail has no bracket and returns before back() is called. A tail ending in the opening
  // bracket fails the second test, so the length computed next cannot wrap.
  if (lt == std::string::npos || tail_.back() != '>') return false;
  std::string_view tag = std::string_view(tail_).substr(lt + 1, tail_.size() - lt - 2);
  if (tag.size() < 3 || tag[0] != '/' || fold(tag[1]) != 't' || fold(tag[2]) != 'v') return false;
  for (char c : tag.substr(3)) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

void XmltvStreamParser::process_buffer() {
  while (scan_pos_ < text.size()) {
    if (open_ == Open::kNone) {
      if (!find_start_tag()) return;
      continue;
    }
    if (!close_element()) return;
  }
}

bool XmltvStreamParser::find_start_tag() {
  while (true) {
    const size_t lt = find_byte(text, scan_pos_, '<');
    if (lt == std::string::npos) {
      tail_step();
      return false;
    }
    scan_pos_ = lt;
    const std::string_view rest = std::string_view(text).substr(lt);
    if (rest.size() >= kProgrammeOpen.size() && is_tag_prefix(rest.substr(0, kProgrammeOpen.size()), kProgrammeOpen)) {
      open_ = Open::kProgramme;
      search_from_ = scan_pos_;
      return true;
    }
    if (rest.size() >= kChannelOpen.size() && is_tag_prefix(rest.substr(0, kChannelOpen.size()), kChannelOpen)) {
      open_ = Open::kChannel;
      search_from_ = scan_pos_;
      return true;
    }
    // Too short to decide, but it may still grow into one of the tags, as "<prog" can. tail_step()
    // keeps just these bytes and the next piece completes them.
    if (rest.size() < kProgrammeOpen.size() && (is_tag_prefix(rest, kProgrammeOpen) || is_tag_prefix(rest, kChannelOpen))) {
      tail_step();
      return false;
    }
    ++scan_pos_;
  }
}

bool XmltvStreamParser::close_element() {
  const bool programme = open_ == Open::kProgramme;
  const std::string_view close = programme ? kProgrammeClose : kChannelClose;
  const size_t end = find_end_tag(text, std::max(scan_pos_, search_from_), close);
  if (end == std::string::npos) {
    if (text.size() - scan_pos_ > kMaxOpenElementBytes) {
      // Resume just after this element's '<': the elements inside the
      // dropped bytes are read on their own.
      ++dropped_open_elements;
      log::warning("Dropping an XMLTV element without its end tag", "XMLTV");
      open_ = Open::kNone;
      search_from_ = 0;
      ++scan_pos_;
      return true;
    }
    // An end tag still incomplete has at most one byte less than its full length in the buffer.
    // With 100 bytes buffered and the 12-byte programme end tag, the next search starts at 88, so
    // a split tag is found without searching the whole element again.
    search_from_ = text.size() > close.size() ? text.size() - close.size() : 0;
    return false;
  }
  const size_t cut_end = end + close.size();
  const std::string_view cut = std::string_view(text).substr(scan_pos_, cut_end - scan_pos_);
  if (programme) {
    // Read in place: a programme record is large, and most are kept.
    XmltvProgrammeRecord& slot = pending_programmes.emplace_back();
    // A programme the reader refuses is taken off again uncounted, and its channel is not
    // registered, because note_programme() does that. `cut` points into `text`, so it must be used
    // up before compact() runs.
    if (read_programme_element_into(cut, window(), scratch, slot)) {
      note_programme(slot, true);
    } else {
      pending_programmes.pop_back();
    }
  } else {
    read_channel_cut(cut);
  }
  open_ = Open::kNone;
  search_from_ = 0;
  scan_pos_ = cut_end;
  compact();
  return true;
}

void XmltvStreamParser::compact() {
  // Erasing the front moves everything behind it, so used bytes are left until more than
  // kCompactAfterBytes have gathered.
  if (scan_pos_ <= kCompactAfterBytes) return;
  text.erase(0, scan_pos_);
  scan_pos_ = 0;
}

void XmltvStreamParser::tail_step() {
  const size_t k = std::min<size_t>(kProgrammeOpen.size(), text.size() - scan_pos_);
  for (size_t length = k; length > 0; --length) {
    const std::string_view suffix = std::string_view(text).substr(text.size() - length);
    if (is_tag_prefix(suffix, kProgrammeOpen) || is_tag_prefix(suffix, kChannelOpen)) {
      text.erase(0, text.size() - length);
      scan_pos_ = 0;
      return;
    }
  }
  text.clear();
  scan_pos_ = 0;
}

void XmltvStreamParser::read_channel_cut(std::string_view cut) {
  const auto holds = [&](const char* needle) { return cut.find(needle) != std::string_view::npos; };
  if (!holds("<channel") && !holds("<programme") && !holds("<CHANNEL") && !holds("<PROGRAMME")) return;
  const std::string document = wrap_element(cut);
  pugi::xml_document doc;
  if (!doc.load_buffer(document.data(), document.size(), kGuideParseOptions, pugi::encoding_utf8)) return;
  const pugi::xml_node tv = doc.child("tv");
  if (!tv) return;
  for (pugi::xml_node node = tv.child("channel"); node; node = node.next_sibling("channel")) {
    XmltvChannelInfo info{node.attribute("id").value(), child_text(node, "display-name"), first_icon_src(node)};
    if (!info.id.empty() && register_channel(info.id, info)) channel_list.push_back({info.id, info});
  }
  // A channel closed within its own start tag has no end tag, so its cut runs on to the next
  // channel's end tag and can take in whole programmes. They are read here because the scan
  // continues after the cut.
  for (pugi::xml_node node = tv.child("programme"); node; node = node.next_sibling("programme")) {
    XmltvProgrammeRecord record;
    record.channel = node.attribute("channel").value();
    record.start = parse_xmltv_time(node.attribute("start").value());
    record.stop = parse_xmltv_time(node.attribute("stop").value());
    // Registered before the window test, so the channel is known even when this programme is left
    // out.
    register_programme_channel(record.channel);
    if (!window().contains(record.start, record.stop)) continue;
    record.title = child_text(node, "title");
    record.description = child_text(node, "desc");
    record.category = child_text(node, "category");
    record.icon = first_icon_src(node);
    if (node.child("episode-num")) record.episode = parse_episode_num(node);
    record.event_channel = record.channel;
    record.event_start = record.start;
    record.event_stop = record.stop;
    add_programme(std::move(record), false);
  }
}

bool XmltvStreamParser::register_channel(const std::string& id, const XmltvChannelInfo& info) {
  // Programmes of one channel often follow each other, and a repeated id is answered without a map
  // lookup. Ids must therefore not be removed from the map while parsing.
  if (last_channel_entry_ && id == last_channel_id_) return true;
  auto found = channels_by_id.find(id);
  if (found == channels_by_id.end()) {
    if (channels_by_id.size() >= kMaxChannels) return false;
    found = channels_by_id.emplace(id, info).first;
  }
  last_channel_id_ = id;
  last_channel_entry_ = &found->second;
  return true;
}

bool XmltvStreamParser::register_programme_channel(const std::string& id) {
  if (last_channel_entry_ && id == last_channel_id_) return true;
  // The id doubles as the name. If the channel element comes later, the registry keeps this entry,
  // while channel_list still receives the real name.
  return register_channel(id, XmltvChannelInfo{id, id, {}});
}

void XmltvStreamParser::add_programme(XmltvProgrammeRecord record, bool from_element_reader) {
  pending_programmes.push_back(std::move(record));
  note_programme(pending_programmes.back(), from_element_reader);
}

void XmltvStreamParser::note_programme(const XmltvProgrammeRecord& record, bool from_element_reader) {
  if (from_element_reader) register_programme_channel(record.channel);
  // Programmes of a channel cut count too, so the owner's byte threshold
  // holds for every record it is handed.
  pending_bytes += record.channel.size() + record.title.size() + record.description.size() + 128;
  ++programme_count;
  if (collect_document) programmes_by_channel[record.channel].push_back(record);
}

int32_t XmltvStreamParser::finish() {
  try {
    const size_t before = text.size();
    transcoder_.finish(text);
    keep_tail(before);
    process_buffer();
    if (!collect_document) return 0;
    const std::string document = write_guide_document(channels_by_id, programmes_by_channel, programme_count);
    // The document lives only until this returns, so the callback must copy what it wants to keep.
    // An exception on the way is turned into 1.
    return callback ? callback(document.c_str(), user_data) : 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace catalog::xmltv

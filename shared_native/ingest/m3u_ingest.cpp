/*
 * Turns an M3U playlist, held in memory or read from a file, into channel rows. Bytes arrive in
 * chunks at feed_m3u_chunk, which cuts them into lines and keeps an unfinished one in state.carry.
 * ingest_m3u_line gathers an entry from its #EXTINF and #EXTGRP lines, and write_entry stores it
 * when the URL line comes. finish_m3u_walk has to follow the last chunk, or a last line without a
 * newline is lost. One M3uIngestState holds all of this for a single generation.
 */
#include "ingest/m3u_ingest.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <simdjson.h>

#include "frame/byte_order_mark.h"
#include "frame/text_util.h"
#include "ingest/file_stream.h"
#include "ingest/generation_protocol.h"
#include "ingest/ingest_errors.h"
#include "ingest/gzip_inflater.h"
#include "ingest/item_rows.h"
#include "ingest/stable_stream_id.h"
#include "ingest/xtream_values.h"
#include "parsers/extinf_line.h"
#include "parsers/m3u_playlist_reader.h"
#include "parsers/text_encoding.h"

namespace catalog::content {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  // The size is compared first so that memcmp cannot read past the end of a short line.
  return text.size() >= prefix.size() && std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

int32_t first_attribute_int(const parsers::AttributeList& attributes, std::string_view first, std::string_view second) {
  // The second name is used only when the first is absent, so tvg-rec="0" wins over timeshift="3".
  const std::string* value = attributes.find(first);
  if (!value) value = attributes.find(second);
  return value ? parsers::text_to_int32(*value) : 0;
}

void write_entry(M3uIngestState& state) {
  parsers::M3uEntry& entry = state.entry;
  if (entry.group.empty()) entry.group = "Uncategorized";
  ContentStore& store = state.store;
  ChannelRow row;
  // Remembers the category of the previous entry, so a run of channels in one group needs a single
  // lookup. The groups A, A, B, A cost three lookups, not four.
  if (!state.has_last_group || state.last_group != entry.group) {
    state.last_category_id = store.get_or_create_category(state.provider_id, "live", entry.group, entry.group);
    state.last_group_adult = is_adult_name(store, entry.group);
    state.last_group = entry.group;
    // A failed creation is retried by the next entry, as without the memo.
    state.has_last_group = state.last_category_id > 0;
  }
  row.category_id = state.last_category_id;
  row.name = entry.name;
  row.logo = entry.logo;
  row.epg_id = entry.tvg_id;
  row.stream_url = entry.url;
  row.channel_number = entry.channel_number;
  // Uses the tvg-id, then the name, and the URL only as a last resort, so a channel keeps its id
  // when just its URL changes.
  row.stream_id = parsers::stable_stream_id(!entry.tvg_id.empty() ? entry.tvg_id
                                            : !entry.name.empty() ? entry.name
                                                                  : entry.url);
  // A channel in an adult group is marked even if its own name gives no sign of it.
  row.is_adult = is_adult_name(store, entry.name) || state.last_group_adult;
  row.tv_archive = first_attribute_int(entry.extra_attributes, "tvg-rec", "timeshift");
  row.tv_archive_duration = first_attribute_int(entry.extra_attributes, "tvg-archive", "arc-days");
  if (insert_channel(store, state.provider_id, state.generation, row)) ++state.count;
}

void take_line(M3uIngestState& state, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  ingest_m3u_line(state, util::trim_view(line));
}

[[noreturn]] void line_too_long() {
  throw ingest::DataError("M3U line exceeds " + std::to_string(parsers::kMaxM3uLineBytes) + " bytes");
}

}  // namespace

void ingest_m3u_line(M3uIngestState& state, std::string_view line) {
  if (line.empty()) return;
  // The catalogue holds UTF-8 only: every page and search answer is a JSON
  // document, and one stored invalid byte would make a whole page unreadable.
  // Invalid sequences become U+FFFD, as in the playlist's own document.
  if (!simdjson::validate_utf8(line.data(), line.size())) {
    // The second call gets valid text and so does not come back here. The spare 16 bytes allow for
    // growth, as U+FFFD takes three bytes where a bad one took a single byte.
    std::string repaired;
    repaired.reserve(line.size() + 16);
    parsers::append_valid_utf8(line, repaired, false);
    ingest_m3u_line(state, repaired);
    return;
  }
  // Clearing the entry drops an earlier #EXTINF whose URL never came, so its values cannot leak
  // into this one.
  if (starts_with(line, "#EXTINF:")) {
    state.entry.clear();
    parsers::parse_extinf_line(line, state.entry);
    state.pending = true;
  } else if (starts_with(line, "#EXTGRP:")) {
    // Skips the 8 characters of "#EXTGRP:". After #EXTINF it overrides the group given there;
    // before it, the clear above discards the value.
    state.entry.group.assign(util::trim_view(line.substr(8)));
  } else if (line[0] == '#' || !state.pending) {
    return;
  } else {
    state.entry.url.assign(line);
    write_entry(state);
    state.pending = false;
  }
}

void feed_m3u_chunk(const char* chunk, uint64_t length, void* context) {
  auto& state = *static_cast<M3uIngestState*>(context);
  const char* cursor = chunk;
  const char* const end = chunk + length;
  // A byte order mark counts only at the very start of the playlist. Left in place, it would keep
  // the first line from being seen as a directive.
  if (state.at_start && length > 0) {
    constexpr std::string_view kMark = util::kUtf8Bom;
    if (state.carry.empty() && length >= kMark.size()) {
      state.at_start = false;
      if (starts_with(std::string_view(chunk, length), kMark)) cursor += kMark.size();
    } else {
      // Tiny first pieces: gather up to three bytes to tell the mark.
      const size_t take = std::min<size_t>(kMark.size() - state.carry.size(), length);
      state.carry.append(cursor, take);
      cursor += take;
      if (state.carry.size() < kMark.size() && kMark.substr(0, state.carry.size()) == state.carry) return;
      state.at_start = false;
      if (state.carry == kMark) state.carry.clear();
    }
  }
  while (cursor < end) {
    const char* newline = static_cast<const char*>(std::memchr(cursor, '\n', end - cursor));
    if (!newline) {
      // Tested before the append, so input without any newline cannot make carry grow past the
      // limit.
      if (state.carry.size() + (end - cursor) > parsers::kMaxM3uLineBytes) line_too_long();
      state.carry.append(cursor, end);
      return;
    }
    // A line that lies wholly within the chunk is parsed in place, without a copy.
    if (state.carry.empty()) {
      if (static_cast<size_t>(newline - cursor) > parsers::kMaxM3uLineBytes) line_too_long();
      take_line(state, std::string_view(cursor, newline - cursor));
    } else {
      if (state.carry.size() + (newline - cursor) > parsers::kMaxM3uLineBytes) line_too_long();
      // Joins a line split between chunks: "#EXTINF:-1,Ne" kept from the last one and "ws" before
      // this newline give "#EXTINF:-1,News".
      state.carry.append(cursor, newline);
      take_line(state, state.carry);
      state.carry.clear();
    }
    cursor = newline + 1;
  }
}

void finish_m3u_walk(M3uIngestState& state) {
  // Fewer than three bytes in all that begin the mark: not a line.
  if (state.at_start) state.carry.clear();
  // A playlist need not end in a newline. What is left is its last line, often the URL that
  // completes the final entry.
  if (!state.carry.empty()) ingest_m3u_line(state, util::trim_view(state.carry));
  state.carry.clear();
}

void ContentStore::ingest_m3u(int64_t provider_id, const char* data, size_t length) {
  IngestTiming timing("content_ingest_m3u provider_id=" + std::to_string(provider_id));
  timing.bytes = length;
  static const ItemIngest kText{"ingest_m3u", kLiveItems, "channels", prepare_channel_insert, true, true};
  run_item_ingest(*this, kText, provider_id, timing, {}, [&](int64_t generation) -> int64_t {
    M3uIngestState state(*this, provider_id, generation);
    // Gzip is recognised from the data itself, so the caller need not say which form it passes.
    if (ingest::is_gzip_data(data, length)) {
      ingest::GzipInflater inflater;
      inflater.setup();
      const auto* input = reinterpret_cast<const unsigned char*>(data);
      size_t left = length;
      // feed takes a 32-bit length, so larger input goes in pieces of 1 GiB. An input of 2.5 GiB
      // makes three calls, and only the third has the last flag set.
      constexpr size_t kFeedBytes = size_t{1} << 30;
      do {
        const size_t piece = left < kFeedBytes ? left : kFeedBytes;
        left -= piece;
        inflater.feed(input, static_cast<uint32_t>(piece), feed_m3u_chunk, &state, left == 0);
        input += piece;
      } while (left > 0);
    } else {
      feed_m3u_chunk(data, length, &state);
    }
    // Has to run before the count is read, since it may still write the final entry.
    finish_m3u_walk(state);
    return state.count;
  });
}

int64_t ContentStore::ingest_m3u_from_file(int64_t provider_id, const std::string& path) {
  IngestTiming timing("content_ingest_m3u_from_file provider_id=" + std::to_string(provider_id));
  static const ItemIngest kFile{"ingest_m3u_from_file", kLiveItems, "channels", prepare_channel_insert, true, true};
  // Stays -1 when run_item_ingest returns without starting the walk, which sets it apart from a
  // playlist with no channels.
  int64_t written = -1;
  run_item_ingest(*this, kFile, provider_id, timing, path, [&](int64_t generation) -> int64_t {
    M3uIngestState state(*this, provider_id, generation);
    // The rows are written while chunks arrive, so this method never holds the whole playlist as
    // one string. Gzip needs no branch here, unlike in ingest_m3u.
    ingest::stream_file(path, feed_m3u_chunk, &state);
    finish_m3u_walk(state);
    written = state.count;
    return state.count;
  });
  return written;
}

}  // namespace catalog::content

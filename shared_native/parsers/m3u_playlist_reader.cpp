/*
 * Turns playlist text into finished entries, one line at a time. An #EXTINF line opens a pending
 * entry, later lines may add to it, and a URL line completes it, hands it to the callback and
 * clears it. Whole texts are split in place, while chunked input passes through a buffer that
 * joins cut lines; both end in the same line reader. Lines must arrive in playlist order, because
 * the pending entry links them.
 */
#include "parsers/m3u_playlist_reader.h"

#include <cstring>

#include "frame/byte_order_mark.h"
#include "frame/text_util.h"
#include "parsers/extinf_line.h"
#include "parsers/m3u_attributes.h"

namespace catalog::parsers {

namespace {

// A constant-length comparison compiles to a few loads, not a memcmp call.
template <size_t N>
bool starts_with(std::string_view text, const char (&prefix)[N]) {
  return text.size() >= N - 1 && __builtin_memcmp(text.data(), prefix, N - 1) == 0;
}

// An indented line carries further #EXTINF text when it starts with an
// attribute ("name=") or with the title's comma; any other indented line is
// the entry's URL, as players read it.
bool is_extinf_continuation(std::string_view line) {
  if (line[0] == ',') return true;
  size_t i = 0;
  while (i < line.size() && ((line[i] >= 'a' && line[i] <= 'z') || (line[i] >= 'A' && line[i] <= 'Z') ||
                             (line[i] >= '0' && line[i] <= '9') || line[i] == '-' || line[i] == '_')) {
    ++i;
  }
  return i > 0 && i < line.size() && line[i] == '=';
}
}  // namespace

std::string resolve_entry_url(std::string_view entry_url, std::string_view base_url) {
  if (base_url.empty() || entry_url.find("://") != std::string_view::npos) return std::string(entry_url);
  const size_t scheme = base_url.find("://");
  if (!entry_url.empty() && entry_url[0] == '/' && base_url.size() >= 3 && scheme != std::string_view::npos) {
    const size_t path = base_url.find('/', scheme + 3);
    std::string out(base_url.substr(0, path));
    out.append(entry_url);
    return out;
  }
  const size_t last_slash = base_url.rfind('/');
  if (last_slash == std::string_view::npos) return std::string(entry_url);
  std::string out(base_url.substr(0, last_slash + 1));
  out.append(entry_url);
  return out;
}

namespace {
void set_entry_url(M3uEntry& entry, std::string_view line, const std::string& base_url) {
  if (base_url.empty()) {
    entry.url.assign(line);
  } else {
    entry.url = resolve_entry_url(line, base_url);
  }
}

void set_entry_url(M3uEntryView& entry, std::string_view line, const std::string& base_url) {
  if (base_url.empty()) {
    entry.url = line;
  } else {
    // The view needs text that outlives this call, so the resolved URL is stored in the entry
    // before the view is set on it.
    entry.resolved_url = resolve_entry_url(line, base_url);
    entry.url = entry.resolved_url;
  }
}
}  // namespace

template <typename Entry>
BasicM3uPlaylistReader<Entry>::BasicM3uPlaylistReader(std::string base_url, EntryHandler on_entry)
    : base_url_(std::move(base_url)), on_entry_(std::move(on_entry)) {}

template <typename Entry>
void BasicM3uPlaylistReader<Entry>::read_header(std::string_view line) {
  read_attribute_pairs(line.substr(7), [&](std::string_view name, std::string_view value) {
    if (name != "x-tvg-url" && name != "url-tvg") return;
    for (std::string_view piece : util::split(value, ',')) {
      piece = util::trim_view(piece);
      if (!piece.empty()) guide_urls_.emplace_back(piece);
    }
  });
}

template <typename Entry>
void BasicM3uPlaylistReader<Entry>::read_line(std::string_view raw) {
  // A mark left in place would stand before '#' and make a header look like a URL line.
  if (first_line_) {
    first_line_ = false;
    raw = util::without_bom(raw);
  }
  if (raw.size() > kMaxM3uLineBytes) return;
  const std::string_view line = util::trim_view(raw);
  if (line.empty()) return;
  if (line[0] == '#') {
    if (starts_with(line, "#EXTM3U")) {
      read_header(line);
    } else if (starts_with(line, "#EXTINF:")) {
      // Also drops an earlier entry that got no URL and a group set before this line, so the
      // second of two #EXTINF lines wins.
      pending_.clear();
      parse_extinf_line(line, pending_);
      has_pending_ = true;
    } else if (starts_with(line, "#EXTGRP:")) {
      assign_text(pending_.group, util::trim_view(line.substr(8)));
    }
    return;
  }
  if (!has_pending_) return;
  // The indentation is gone from line, so raw is tested; it has a first byte because line is not
  // empty.
  if ((raw[0] == ' ' || raw[0] == '\t') && is_extinf_continuation(line)) {
    parse_extinf_line(line, pending_);
    return;
  }
  set_entry_url(pending_, line, base_url_);
  on_entry_(pending_);
  pending_.clear();
  has_pending_ = false;
}

template <typename Entry>
void BasicM3uPlaylistReader<Entry>::read_all(std::string_view text) {
  const char* cursor = text.data();
  const char* const end = cursor + text.size();
  while (cursor < end) {
    const char* newline = static_cast<const char*>(std::memchr(cursor, '\n', end - cursor));
    const char* line_end = newline ? newline : end;
    read_line(std::string_view(cursor, line_end - cursor));
    cursor = newline ? newline + 1 : end;
  }
}

template class BasicM3uPlaylistReader<M3uEntry>;
template class BasicM3uPlaylistReader<M3uEntryView>;

void M3uChunkedLines::feed(const char* data, size_t size) {
  const char* cursor = data;
  const char* const end = data + size;
  while (cursor < end) {
    const char* newline = static_cast<const char*>(std::memchr(cursor, '\n', end - cursor));
    if (!newline) {
      if (!dropping_) {
        // Checked before appending, so a partial line over the limit is not stored. The rest of it
        // is skipped until a line feed resets dropping_.
        if (carry_.size() + (end - cursor) > kMaxM3uLineBytes) {
          carry_.clear();
          dropping_ = true;
        } else {
          carry_.append(cursor, end - cursor);
        }
      }
      return;
    }
    if (dropping_) {
      dropping_ = false;
    } else if (carry_.empty()) {
      reader_.read_line(std::string_view(cursor, newline - cursor));
    } else {
      carry_.append(cursor, newline - cursor);
      // The closing piece was added without a size check; read_line ignores the line if it is now
      // too long. The entry must copy what it keeps, as carry_ is cleared next.
      reader_.read_line(carry_);
      carry_.clear();
    }
    cursor = newline + 1;
  }
}

void M3uChunkedLines::finish() {
  // A last line without a line feed is still waiting in carry_.
  if (!dropping_ && !carry_.empty()) reader_.read_line(carry_);
  carry_.clear();
  dropping_ = false;
}

}  // namespace catalog::parsers

#pragma once
// Reads an M3U playlist line by line and hands out each finished entry.
//
// Lines are classified on their trimmed form: "#EXTM3U" header lines (their
// x-tvg-url / url-tvg values are collected as guide URLs), "#EXTINF:" lines
// (start a new pending entry), "#EXTGRP:" lines (set the pending group), other
// "#" lines (ignored), indented lines that begin with "name=" or "," while an
// entry is pending (further #EXTINF text) and URL lines, indented or not
// (resolved against the base URL; they complete the pending entry). A UTF-8 byte-order mark before the first line is
// skipped. Lines longer than kMaxM3uLineBytes are ignored as a whole, so a
// reader fed in chunks never holds more than that of one line.
//
// The reader owns its pending entry; `on_entry` sees it only for the duration
// of the call (copy what must outlive it). One thread at a time.
// Instantiated for M3uEntry and M3uEntryView.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "parsers/m3u_entry.h"

namespace catalog::parsers {

inline constexpr size_t kMaxM3uLineBytes = size_t{2} << 20;

template <typename Entry>
class BasicM3uPlaylistReader {
 public:
  using EntryHandler = std::function<void(const Entry&)>;

  BasicM3uPlaylistReader(std::string base_url, EntryHandler on_entry);

  // One line without its line feed (a carriage return before it may stay).
  void read_line(std::string_view line);
  // A whole playlist in memory, split at line feeds.
  void read_all(std::string_view text);

  const std::vector<std::string>& guide_urls() const { return guide_urls_; }

 private:
  void read_header(std::string_view line);

  std::string base_url_;
  EntryHandler on_entry_;
  Entry pending_;
  bool has_pending_ = false;
  bool first_line_ = true;
  std::vector<std::string> guide_urls_;
};

// Copies every field: lines may come from a reused buffer (M3uChunkedLines).
using M3uPlaylistReader = BasicM3uPlaylistReader<M3uEntry>;
// Keeps views into the lines: only for a playlist held whole in memory that
// outlives the reader (read_all).
using M3uPlaylistViewReader = BasicM3uPlaylistReader<M3uEntryView>;

// Feeds chunks of a playlist to a reader, one line at a time, carrying a
// partial line between chunks; a line that grows past kMaxM3uLineBytes is
// dropped up to its line feed. Call finish() after the last chunk.
class M3uChunkedLines {
 public:
  explicit M3uChunkedLines(M3uPlaylistReader& reader) : reader_(reader) {}
  void feed(const char* data, size_t size);
  void finish();

 private:
  M3uPlaylistReader& reader_;
  std::string carry_;
  bool dropping_ = false;
};

// The entry URL resolved against the URL the playlist came from: absolute
// URLs (containing "://") and an empty base stay as they are; "/path" keeps
// the base's scheme and host; anything else replaces the base's last path
// segment.
std::string resolve_entry_url(std::string_view entry_url, std::string_view base_url);

}  // namespace catalog::parsers

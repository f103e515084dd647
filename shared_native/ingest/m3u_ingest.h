#pragma once
// The playlist walk of the M3U ingest: lines in, channel rows of one new
// generation out. Lines end at LF (one CR before it is dropped; a lone CR
// does not end a line), are trimmed, and may be split across chunks at any
// byte. A UTF-8 byte-order mark before the first line is skipped. An
// "#EXTINF:" line starts a fresh entry, "#EXTGRP:" sets its group, other "#"
// lines are ignored, and the first other line after an "#EXTINF:" line is
// its URL, which writes the row. A line longer than kMaxM3uLineBytes throws.
//
// One walk per ingest call, on the caller's stack, under the store's lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "content/content_store.h"
#include "parsers/m3u_entry.h"

namespace catalog::content {

struct M3uIngestState {
  M3uIngestState(ContentStore& store_ref, int64_t provider, int64_t new_generation)
      : store(store_ref), provider_id(provider), generation(new_generation) {}

  ContentStore& store;
  int64_t provider_id;
  int64_t generation;
  parsers::M3uEntry entry;
  bool pending = false;
  bool at_start = true;  // no byte seen yet (byte-order mark check)
  int64_t count = 0;     // rows written
  std::string carry;     // the unfinished last line
  // Playlists list a group's channels together: the previous entry's group,
  // its category id and adult test answer the next entry of the same group.
  std::string last_group;
  int64_t last_category_id = -1;
  bool last_group_adult = false;
  bool has_last_group = false;
};

// One trimmed line.
void ingest_m3u_line(M3uIngestState& state, std::string_view line);
// A piece of the playlist (a stream_file chunk callback; context is the state).
void feed_m3u_chunk(const char* chunk, uint64_t length, void* state);
// The last line when the playlist does not end with a line feed.
void finish_m3u_walk(M3uIngestState& state);

}  // namespace catalog::content

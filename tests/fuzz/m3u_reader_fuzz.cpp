// The M3U reader: the same playlist read whole and fed in pieces of any size
// gives the same entries and guide URLs; the owning and the viewing readers
// agree; the JSON document is well formed.
#include <string>

#include "frame/heap_text.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "json_check.h"
#include "parsers/m3u_json.h"
#include "parsers/m3u_playlist_reader.h"

namespace {

// Serves the owning and the viewing entries alike, since every fixed field is turned into a
// string_view first. Equal texts therefore mean equal entries, whichever reader made them.
template <typename Entry>
std::string describe(const Entry& e) {
  std::string out;
  for (std::string_view field : {std::string_view(e.id), std::string_view(e.name), std::string_view(e.url),
                                 std::string_view(e.logo), std::string_view(e.group), std::string_view(e.tvg_id),
                                 std::string_view(e.tvg_name), std::string_view(e.channel_number)}) {
    // The length keeps neighbouring fields apart: id "ab" with name "c" gives "2:ab1:c", while "a"
    // with "bc" gives "1:a2:bc". An empty field still leaves "0:".
    out += std::to_string(field.size());
    out += ':';
    out += field;
  }
  // Attributes are written in the order held, so a reader that reorders them fails the comparison
  // too.
  for (const auto& attribute : e.extra_attributes) {
    out += '|';
    out += attribute.name;
    out += '=';
    out += attribute.value;
  }
  out += '\n';
  return out;
}

}  // namespace

FUZZ_TARGET(m3u_reader) {
  using namespace catalog::parsers;
  const std::string_view text = fuzzing::as_text(data, size);
  const std::string base = "http://panel.test/lists/playlist.m3u";

  std::string whole;
  M3uPlaylistReader whole_reader(base, [&](const M3uEntry& e) { whole += describe(e); });
  whole_reader.read_all(text);

  std::string pieces;
  M3uPlaylistReader piece_reader(base, [&](const M3uEntry& e) { pieces += describe(e); });
  M3uChunkedLines lines(piece_reader);
  for (std::string_view piece : fuzzing::split_pieces(text, 4096)) lines.feed(piece.data(), piece.size());
  // Must follow the last piece and come before the comparison, because the end of the text need
  // not be the end of a line.
  lines.finish();
  FUZZ_CHECK(whole == pieces);
  FUZZ_CHECK(whole_reader.guide_urls() == piece_reader.guide_urls());

  std::string viewed;
  // The entry is turned into owned text inside the callback, so no view has to outlive the call.
  M3uPlaylistViewReader view_reader(base, [&](const M3uEntryView& e) { viewed += describe(e); });
  view_reader.read_all(text);
  FUZZ_CHECK(whole == viewed);

  catalog::util::HeapText json;
  write_m3u_json(text, base, json);
  FUZZ_CHECK(fuzzing::is_valid_json(json.view()));
}

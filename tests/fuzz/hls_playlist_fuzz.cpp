// The HLS readers: the media and master playlist readers, the attribute
// parser and the URI resolver. Every byte range read has an end that is a
// 64-bit number (offset + length), every resolved URL is absolute, and
// resolving a resolved URL against its own base changes nothing.
#include <limits>
#include <string>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "hls/hls_playlist.h"
#include "uri_check.h"

namespace {

bool is_absolute(const std::string& url) { return fuzzing::has_scheme(url); }

}  // namespace

FUZZ_TARGET(hls_playlist) {
  using namespace catalog::hls;
  const std::string_view text = fuzzing::as_text(data, size);
  const std::string base = "http://cdn.test/vod/item/index.m3u8?token=abc";

  HlsMediaPlaylist media = parse_media_playlist(text, base);
  for (const HlsSegment& segment : media.segments) {
    FUZZ_CHECK(is_absolute(segment.url));
    if (!segment.key_url.empty()) FUZZ_CHECK(is_absolute(segment.key_url));
    if (segment.byte_range) {
      FUZZ_CHECK(segment.byte_range->length >= 1);
      FUZZ_CHECK(segment.byte_range->offset >= 0);
      FUZZ_CHECK(segment.byte_range->offset <= std::numeric_limits<int64_t>::max() - segment.byte_range->length);
      (void)segment.byte_range->range_text();
    }
  }
  for (const HlsVariant& variant : parse_master_playlist(text, base)) {
    FUZZ_CHECK(is_absolute(variant.url));
    FUZZ_CHECK(variant.bandwidth >= 0);
  }

  // Each line as an attribute list, a byte range and a reference.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    for (const auto& [name, value] : parse_hls_attributes(line)) (void)find_hls_attribute(line, name);
    if (auto range = parse_byte_range(line, 0)) {
      FUZZ_CHECK(range->offset <= std::numeric_limits<int64_t>::max() - range->length);
    }
    std::string resolved = resolve_url(base, std::string(line));
    if (is_absolute(resolved)) FUZZ_CHECK(resolve_url(base, resolved) == resolved);
    (void)url_names_playlist(line);
    (void)looks_like_playlist(line);
  }
}

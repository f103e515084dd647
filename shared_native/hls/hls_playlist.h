#pragma once
// Reading HLS playlists: the variants of a master playlist and the segment
// list of a media playlist, with the tags a faithful copy of a VOD stream
// needs (EXT-X-MAP, EXT-X-KEY, EXT-X-BYTERANGE, EXT-X-MEDIA-SEQUENCE,
// EXT-X-ENDLIST). Pure functions over text; no I/O, any thread.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catalog::hls {

// `text` without leading and trailing spaces, tabs, CR and LF.
std::string_view trim(std::string_view text);

// The attribute list after the colon of a tag: NAME=value pairs separated by
// commas, values optionally in double quotes (quotes removed; commas inside
// quotes belong to the value). Names are kept as written.
std::map<std::string, std::string> parse_hls_attributes(std::string_view list);

// The value of the attribute called exactly `name` in an attribute list or a
// whole tag line ("#EXT-X-KEY:METHOD=...,URI=..."): whole names only, so
// "BANDWIDTH" never matches AVERAGE-BANDWIDTH. Quotes are removed.
std::optional<std::string> find_hls_attribute(std::string_view list_or_line, std::string_view name);

// `reference` resolved against the URL of the playlist that names it, by the
// rules of RFC 3986 section 5.2: a scheme (any case) makes it absolute, "//"
// takes the authority, "/" the path, "?" keeps the base path, "." and ".."
// segments are removed, and the base's query and fragment never leak into a
// relative result.
std::string resolve_url(const std::string& base, const std::string& reference);

// True when the text starts (after an optional UTF-8 byte-order mark and
// white space) with "#EXTM3U".
bool looks_like_playlist(std::string_view text);

// True when the path of `url` (query and fragment removed) ends in ".m3u8"
// or ".m3u", without regard to case.
bool url_names_playlist(std::string_view url);

struct HlsVariant {
  int64_t bandwidth = 0;  // 0 when absent or not a decimal 64-bit integer
  std::string url;        // absolute
};

// Variants of a master playlist in playlist order; empty for a media playlist.
std::vector<HlsVariant> parse_master_playlist(std::string_view text, const std::string& playlist_url);

// The variant with the highest bandwidth; among equal bandwidths the URL that
// sorts last byte-wise. Null for an empty list.
const HlsVariant* highest_bandwidth(const std::vector<HlsVariant>& variants);

struct HlsByteRange {
  int64_t offset = 0;
  int64_t length = 0;
  // The inclusive "first-last" text of an HTTP range request.
  std::string range_text() const;
};

// "<length>[@<offset>]" of EXT-X-BYTERANGE and of BYTERANGE attributes;
// without an offset the range starts at `previous_end`. Nothing for a
// length below 1, a malformed number, or a range whose end (offset + length)
// would pass the largest 64-bit integer.
std::optional<HlsByteRange> parse_byte_range(std::string_view text, int64_t previous_end);

struct HlsSegment {
  std::string url;                       // absolute
  std::optional<HlsByteRange> byte_range;
  bool is_map = false;                   // an initialisation section (EXT-X-MAP)
  // AES-128 (CBC, PKCS#7 padding) when key_url is not empty: the key's URL
  // and the IV, explicit or derived from the media sequence number.
  std::string key_url;
  std::array<uint8_t, 16> iv{};
};

struct HlsMediaPlaylist {
  std::vector<HlsSegment> segments;  // in playlist order, map sections included
  bool ended = false;                // EXT-X-ENDLIST present: the list is final
  // Set when the playlist cannot be copied faithfully (a key method other
  // than NONE or AES-128, a malformed byte range or IV); the text says why.
  std::string unsupported;
};

HlsMediaPlaylist parse_media_playlist(std::string_view text, const std::string& playlist_url);

}  // namespace catalog::hls

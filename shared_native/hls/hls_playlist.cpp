/*
 * Turns playlist text into variants and segments by walking its trimmed, non-empty lines, where
 * tag lines set up state that the next URI line consumes. Both parsers resolve URIs against the
 * URL of the playlist itself. While a media playlist is read, the current key, sequence number and
 * range end live in locals shared by the line callbacks, so the order of the lines decides what a
 * segment receives. Input that prevents a faithful copy is reported as text in the result instead
 * of thrown, and reading goes on after it.
 */
#include "hls/hls_playlist.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "frame/byte_order_mark.h"

namespace catalog::hls {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Only `text` is folded, so `suffix` must be given in lower case.
bool ends_with_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text = text.substr(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (lower(text[i]) != suffix[i]) return false;
  }
  return true;
}

// The whole text has to be one number: from_chars skips no white space and accepts no plus sign,
// so "", " 5", "+5" and "5x" all give nothing, as does a value beyond 64 bits.
std::optional<int64_t> parse_int64(std::string_view text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Calls `line_fn` with every trimmed, non-empty line.
template <typename Fn>
void for_each_line(std::string_view text, Fn&& line_fn) {
  size_t start = 0;
  // After a final newline `start` equals the size, which substr still accepts and which yields one
  // empty, skipped line; the next step moves past the size and ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(start, end - start));
    if (!line.empty()) line_fn(line);
    start = end + 1;
  }
}

}  // namespace

std::optional<HlsByteRange> parse_byte_range(std::string_view text, int64_t previous_end) {
  size_t at = text.find('@');
  // Without "@" `at` is npos, and substr then takes the whole text as the length.
  auto length = parse_int64(text.substr(0, at));
  if (!length || *length < 1) return std::nullopt;
  HlsByteRange range{previous_end, *length};
  if (at != std::string_view::npos) {
    auto offset = parse_int64(text.substr(at + 1));
    if (!offset || *offset < 0) return std::nullopt;
    range.offset = *offset;
  }
  // The range's end (offset + length) is taken by the next range without an
  // offset and by every Range request: it must be a 64-bit number too.
  if (range.offset < 0 || range.offset > std::numeric_limits<int64_t>::max() - range.length) return std::nullopt;
  return range;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "0x" followed by up to 32 hexadecimal digits, right-aligned in 16 bytes.
std::optional<std::array<uint8_t, 16>> parse_iv(std::string_view text) {
  // At least one digit must follow the prefix; a bare "0x" is refused.
  if (text.size() < 3 || text[0] != '0' || lower(text[1]) != 'x') return std::nullopt;
  std::string_view digits = text.substr(2);
  if (digits.size() > 32) return std::nullopt;
  std::array<uint8_t, 16> iv{};
  // Digits are read from the last to the first, two to a byte: even `i` fills the low half, odd
  // `i` the high half. "0x1F2" gives iv[15] = 0xF2 and iv[14] = 0x01, and the other bytes stay
  // zero.
  for (size_t i = 0; i < digits.size(); ++i) {
    int v = hex_value(digits[digits.size() - 1 - i]);
    if (v < 0) return std::nullopt;
    iv[15 - i / 2] |= uint8_t(i % 2 ? v << 4 : v);
  }
  return iv;
}

// The number goes big-endian into the last eight bytes and the first eight stay zero: 258 gives
// iv[14] = 1 and iv[15] = 2.
std::array<uint8_t, 16> sequence_iv(uint64_t sequence) {
  std::array<uint8_t, 16> iv{};
  for (int i = 0; i < 8; ++i) iv[15 - i] = uint8_t(sequence >> (8 * i));
  return iv;
}

}  // namespace

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

std::map<std::string, std::string> parse_hls_attributes(std::string_view list) {
  std::map<std::string, std::string> attributes;
  size_t i = 0;
  while (i < list.size()) {
    size_t equals = list.find('=', i);
    // A remainder without "=" is dropped; the pairs read so far are kept.
    if (equals == std::string_view::npos) break;
    std::string name(trim(list.substr(i, equals - i)));
    size_t value_start = equals + 1;
    std::string value;
    if (value_start < list.size() && list[value_start] == '"') {
      size_t close = list.find('"', value_start + 1);
      // An unclosed quote makes the value run to the end of the list.
      if (close == std::string_view::npos) close = list.size();
      value = std::string(list.substr(value_start + 1, close - value_start - 1));
      // The search for the separator starts at the closing quote, which is what keeps commas
      // inside the quotes out of it.
      i = list.find(',', close);
    } else {
      size_t comma = list.find(',', value_start);
      value = std::string(trim(list.substr(value_start, comma == std::string_view::npos ? comma : comma - value_start)));
      i = comma;
    }
    // A repeated name overwrites the earlier value, so the last one counts.
    if (!name.empty()) attributes[name] = value;
    if (i == std::string_view::npos) break;
    ++i;
  }
  return attributes;
}

std::optional<std::string> find_hls_attribute(std::string_view list_or_line, std::string_view name) {
  std::string_view list = list_or_line;
  if (starts_with(list, "#")) {
    size_t colon = list.find(':');
    // A tag line without a colon has no attributes, so every lookup in it finds nothing.
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  auto attributes = parse_hls_attributes(list);
  auto it = attributes.find(std::string(name));
  if (it == attributes.end()) return std::nullopt;
  return it->second;
}

bool looks_like_playlist(std::string_view text) {
  // The mark has to go before trim(), which strips only spaces, tabs, CR and LF.
  text = util::without_bom(text);
  return starts_with(trim(text), "#EXTM3U");
}

bool url_names_playlist(std::string_view url) {
  // Cutting at the first "?" or "#" keeps a token such as "?token=x.mp4" from hiding the ending of
  // the path.
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  return ends_with_nocase(path, ".m3u8") || ends_with_nocase(path, ".m3u");
}

std::vector<HlsVariant> parse_master_playlist(std::string_view text, const std::string& playlist_url) {
  std::vector<HlsVariant> variants;
  // Set by a stream tag and cleared by the URI line that follows. URI lines without such a tag are
  // skipped, which is why a media playlist yields an empty list.
  bool pending = false;
  int64_t bandwidth = 0;
  for_each_line(text, [&](std::string_view line) {
    if (starts_with(line, "#EXT-X-STREAM-INF:")) {
      auto attributes = parse_hls_attributes(line.substr(18));
      if (auto it = attributes.find("BANDWIDTH"); it != attributes.end()) {
        // An unreadable number counts as 0 and the variant is still listed.
        bandwidth = parse_int64(it->second).value_or(0);
      }
      pending = true;
    } else if (line[0] != '#' && pending) {
      variants.push_back({bandwidth, resolve_url(playlist_url, std::string(line))});
      pending = false;
      bandwidth = 0;
    }
  });
  return variants;
}

// The result points into `variants` and is valid only while that vector lives unchanged.
const HlsVariant* highest_bandwidth(const std::vector<HlsVariant>& variants) {
  auto it = std::max_element(variants.begin(), variants.end(), [](const HlsVariant& a, const HlsVariant& b) {
    return a.bandwidth != b.bandwidth ? a.bandwidth < b.bandwidth : a.url < b.url;
  });
  return it == variants.end() ? nullptr : &*it;
}

std::string HlsByteRange::range_text() const {
  // The last byte is inclusive, hence the minus one: offset 1000 and length 500 give "1000-1499".
  return std::to_string(offset) + "-" + std::to_string(offset + length - 1);
}

HlsMediaPlaylist parse_media_playlist(std::string_view text, const std::string& playlist_url) {
  HlsMediaPlaylist playlist;
  // Number of the next media segment. Map sections do not advance it.
  uint64_t sequence = 0;
  std::string key_url;
  std::optional<std::array<uint8_t, 16>> key_iv;
  std::optional<HlsByteRange> next_range;
  // Where a range without an offset starts; 0 until a segment with a range has been read.
  int64_t previous_end = 0;
  auto fail = [&](std::string why) {
    // The first reason is kept; later ones do not replace it.
    if (playlist.unsupported.empty()) playlist.unsupported = std::move(why);
  };
  auto add = [&](HlsSegment segment) {
    if (!key_url.empty()) {
      segment.key_url = key_url;
      // An explicit IV stays in force for all segments under the same key tag, while a derived one
      // changes with the sequence number.
      segment.iv = key_iv ? *key_iv : sequence_iv(sequence);
    }
    playlist.segments.push_back(std::move(segment));
  };
  for_each_line(text, [&](std::string_view line) {
    if (line[0] != '#') {
      HlsSegment segment;
      segment.url = resolve_url(playlist_url, std::string(line));
      if (next_range) {
        // The end must be saved before the range is reset. After "500@1000" it is 1500, so a
        // following "300" covers 1500-1799. The reset keeps this range from applying to the next
        // URI as well.
        previous_end = next_range->offset + next_range->length;
        segment.byte_range = next_range;
        next_range.reset();
      }
      // Must run before the increment, since add() derives the IV from this segment's own number.
      add(std::move(segment));
      ++sequence;
    } else if (starts_with(line, "#EXT-X-MAP:")) {
      auto attributes = parse_hls_attributes(line.substr(11));
      auto uri = attributes.find("URI");
      if (uri == attributes.end()) return;
      HlsSegment segment;
      segment.url = resolve_url(playlist_url, uri->second);
      segment.is_map = true;
      if (auto range = attributes.find("BYTERANGE"); range != attributes.end()) {
        // A map range without an offset starts at 0 and leaves `previous_end` alone.
        segment.byte_range = parse_byte_range(range->second, 0);
        if (!segment.byte_range) fail("Malformed EXT-X-MAP byte range");
      }
      add(std::move(segment));
    } else if (starts_with(line, "#EXT-X-BYTERANGE:")) {
      next_range = parse_byte_range(line.substr(17), previous_end);
      if (!next_range) fail("Malformed EXT-X-BYTERANGE");
    } else if (starts_with(line, "#EXT-X-MEDIA-SEQUENCE:")) {
      sequence = uint64_t(parse_int64(trim(line.substr(22))).value_or(0));
    } else if (starts_with(line, "#EXT-X-KEY:")) {
      auto attributes = parse_hls_attributes(line.substr(11));
      const std::string method = attributes["METHOD"];
      // Cleared before the method is looked at, so each key tag ends the previous key even when
      // the new one is NONE or unsupported.
      key_url.clear();
      key_iv.reset();
      if (method == "NONE") return;
      if (method != "AES-128") return fail("Unsupported HLS encryption: " + (method.empty() ? "no method" : method));
      if (attributes["URI"].empty()) return fail("HLS key without URI");
      key_url = resolve_url(playlist_url, attributes["URI"]);
      if (auto iv = attributes.find("IV"); iv != attributes.end()) {
        key_iv = parse_iv(iv->second);
        if (!key_iv) fail("Malformed HLS key IV");
      }
    } else if (starts_with(line, "#EXT-X-ENDLIST")) {
      playlist.ended = true;
    }
  });
  return playlist;
}

}  // namespace catalog::hls

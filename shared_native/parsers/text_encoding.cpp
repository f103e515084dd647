#include "parsers/text_encoding.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "frame/byte_order_mark.h"
#include "frame/logger.h"

namespace catalog::parsers {

namespace {

constexpr size_t kDetectBytes = 4096;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at text[i]; 0 when invalid; -1 when the
// text ends inside a sequence that could still become valid.
int sequence_length(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  int length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (int k = 1; k < length; ++k) {
    if (i + k >= text.size()) return -1;
    const unsigned char next = byte(i + k);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (next < lo || next > hi) return 0;
  }
  return length;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The encoding named by an XML declaration at the start of head, or "".
std::string declared_encoding(std::string_view head) {
  if (head.substr(0, 5) != "<?xml") return {};
  const size_t end = head.find("?>");
  const std::string_view decl = head.substr(0, end);
  const size_t key = decl.find("encoding");
  if (key == std::string_view::npos) return {};
  size_t pos = decl.find_first_of("\"'", key);
  if (pos == std::string_view::npos) return {};
  const size_t close = decl.find(decl[pos], pos + 1);
  if (close == std::string_view::npos) return {};
  return std::string(decl.substr(pos + 1, close - pos - 1));
}

}  // namespace

size_t append_valid_utf8(std::string_view text, std::string& out, bool keep_tail) {
  size_t i = 0;
  size_t run = 0;  // start of the valid run not yet copied
  while (i < text.size()) {
    // Guides are mostly ASCII: eight bytes at a time while no byte has its
    // high bit set.
    while (text.size() - i >= 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i == text.size()) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const int length = sequence_length(text, i);
    if (length > 0) {
      i += static_cast<size_t>(length);
      continue;
    }
    out.append(text.data() + run, i - run);
    if (length < 0 && keep_tail) return text.size() - i;
    out.append(kReplacement);
    ++i;
    run = i;
  }
  out.append(text.data() + run, i - run);
  return 0;
}

Utf8Transcoder::~Utf8Transcoder() {
  if (converter_ != reinterpret_cast<iconv_t>(-1)) iconv_close(converter_);
}

void Utf8Transcoder::decide(std::string_view head) {
  // Only the first kDetectBytes count, however the text was cut into
  // pieces: a longer declaration is read as cut there whether it came whole
  // or the decision was taken before its end arrived.
  head = head.substr(0, kDetectBytes);
  std::string name;
  if (util::starts_with_bom(head)) {
    pending_.erase(0, util::kUtf8Bom.size());
  } else if (head.substr(0, 2) == "\xFF\xFE") {
    name = "UTF-16LE";
    pending_.erase(0, 2);
  } else if (head.substr(0, 2) == "\xFE\xFF") {
    name = "UTF-16BE";
    pending_.erase(0, 2);
  } else if (head.substr(0, 4) == std::string_view("<\0?\0", 4)) {
    name = "UTF-16LE";
  } else if (head.substr(0, 4) == std::string_view("\0<\0?", 4)) {
    name = "UTF-16BE";
  } else {
    name = declared_encoding(head);
  }
  mode_ = Mode::kUtf8;
  if (name.empty() || ascii_iequals(name, "UTF-8") || ascii_iequals(name, "UTF8")) return;
  converter_ = iconv_open("UTF-8", name.c_str());
  if (converter_ == reinterpret_cast<iconv_t>(-1)) {
    log::warning("Unknown guide encoding '" + name + "', reading it as UTF-8", "XMLTV");
    return;
  }
  encoding_ = name;
  mode_ = Mode::kIconv;
}

// The size of the blocks iconv is handed (see the header).
constexpr size_t kIconvBlock = 64 * 1024;

void Utf8Transcoder::convert(std::string_view bytes, std::string& out, bool last) {
  if (mode_ == Mode::kUtf8) {
    const size_t tail = append_valid_utf8(bytes, out, !last);
    pending_.assign(bytes.substr(bytes.size() - tail));
    return;
  }
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char buffer[16384];
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    const size_t rc = iconv(converter_, &in, &in_left, &dst, &dst_left);
    out.append(buffer, sizeof buffer - dst_left);
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (errno == EINVAL && !last) break;  // an unfinished sequence: wait for more
    out.append(kReplacement);  // EILSEQ, or a truncated sequence at the end
    ++in;
    --in_left;
  }
  pending_.assign(in, in_left);
}

void Utf8Transcoder::convert_blocks(std::string& out) {
  // Until a whole block is held the bytes only accumulate: moving them out
  // and back on every piece made small pieces cost a copy of the block each.
  if (pending_.size() < kIconvBlock) return;
  std::string held = std::move(pending_);
  pending_.clear();
  size_t at = 0;
  while (held.size() - at >= kIconvBlock) {
    convert(std::string_view(held).substr(at, kIconvBlock), out, false);
    size_t left = pending_.size();
    pending_.clear();
    if (left == kIconvBlock) {
      // No sequence is that long: read the block as the stream's end would.
      convert(std::string_view(held).substr(at, kIconvBlock), out, true);
      pending_.clear();
      left = 0;
    }
    at += kIconvBlock - left;
  }
  pending_.assign(held, at);
}

void Utf8Transcoder::feed(std::string_view chunk, std::string& out) {
  if (mode_ == Mode::kDetecting) {
    pending_.append(chunk);
    const std::string_view head = std::string_view(pending_).substr(0, 5);
    const bool may_be_declaration = std::string_view("<?xml").substr(0, head.size()) == head;
    const bool declaration_complete = !may_be_declaration || pending_.find("?>") != std::string::npos;
    if (pending_.size() < 4 || (!declaration_complete && pending_.size() < kDetectBytes)) return;
    decide(pending_);
    if (mode_ == Mode::kIconv) {
      convert_blocks(out);
      return;
    }
    const std::string held = std::move(pending_);
    pending_.clear();
    convert(held, out, false);
    return;
  }
  if (mode_ == Mode::kIconv) {
    pending_.append(chunk);
    convert_blocks(out);
    return;
  }
  if (pending_.empty()) {
    convert(chunk, out, false);
    return;
  }
  const std::string joined = pending_ + std::string(chunk);
  convert(joined, out, false);
}

void Utf8Transcoder::finish(std::string& out) {
  if (mode_ == Mode::kDetecting) decide(pending_);
  if (mode_ == Mode::kIconv) convert_blocks(out);
  const std::string held = std::move(pending_);
  pending_.clear();
  if (!held.empty()) convert(held, out, true);
}

std::string to_utf8(std::string_view text) {
  Utf8Transcoder transcoder;
  std::string out;
  out.reserve(text.size());
  transcoder.feed(text, out);
  transcoder.finish(out);
  return out;
}

}  // namespace catalog::parsers

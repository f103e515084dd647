#pragma once
// Turning guide text of any declared encoding into valid UTF-8, piece by
// piece, so that every text the readers hand out is valid UTF-8 whatever the
// provider sent.
//
// The encoding is decided once, from the first 4096 bytes (never more, so
// the decision is the same whatever pieces the text came in): a byte-order mark
// (UTF-8, UTF-16LE/BE; the mark itself is dropped), else the "encoding"
// pseudo-attribute of an XML declaration, else UTF-8. Declared encodings
// other than UTF-8 are converted with iconv; an encoding iconv does not know
// is read as UTF-8. Bytes that are not valid in the source encoding become
// U+FFFD. The XML declaration is passed on unchanged: whoever parses the
// output must read it as UTF-8.
//
// iconv's decoders keep state between calls (UTF-7 holds the bits of a
// base64 run), so where a call ends changes how a broken sequence after it
// is read. Converted text is therefore handed to iconv in blocks of the
// stream of a fixed size, the same calls whatever pieces it arrived in.
//
// One transcoder per stream; not thread-safe. Output is appended, never
// replaced.

#include <iconv.h>

#include <string>
#include <string_view>

namespace catalog::parsers {

class Utf8Transcoder {
 public:
  Utf8Transcoder() = default;
  ~Utf8Transcoder();
  Utf8Transcoder(const Utf8Transcoder&) = delete;
  Utf8Transcoder& operator=(const Utf8Transcoder&) = delete;

  void feed(std::string_view chunk, std::string& out);
  // Ends the stream: bytes of an unfinished sequence become U+FFFD.
  void finish(std::string& out);

  // The encoding name in use once decided ("UTF-8" by default).
  const std::string& encoding() const { return encoding_; }

 private:
  enum class Mode { kDetecting, kUtf8, kIconv };
  void decide(std::string_view head);
  void convert(std::string_view bytes, std::string& out, bool last);
  // iconv mode: converts every whole block held, keeping the rest (and an
  // unfinished sequence at a block's end) for the next.
  void convert_blocks(std::string& out);

  Mode mode_ = Mode::kDetecting;
  std::string pending_;
  std::string encoding_ = "UTF-8";
  iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
};

// The whole text as valid UTF-8 (the same rules as the transcoder).
std::string to_utf8(std::string_view text);

// Appends `text` with every invalid UTF-8 sequence replaced by U+FFFD; an
// incomplete sequence at the end is kept out and its length returned when
// `keep_tail` is set (so the caller can complete it with the next piece).
size_t append_valid_utf8(std::string_view text, std::string& out, bool keep_tail);

}  // namespace catalog::parsers

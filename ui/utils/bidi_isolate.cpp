/*
 * Copies the text one code point at a time, dropping direction marks and noting whether a kept
 * character runs right to left; only then is the copy wrapped.
 */
#include "utils/bidi_isolate.h"

namespace app {

namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

// U+202A..U+202E (embeddings, overrides, their pop) and U+2066..U+2069 (isolates).
bool isDirectionalMark(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool leansRightToLeft(char32_t c) {
  const QChar::Direction d = QChar::direction(c);
  // DirAN covers Arabic digits, so "News ١٢" is isolated although its letters are Latin.
  return d == QChar::DirR || d == QChar::DirAL || d == QChar::DirAN;
}

}  // namespace

QString isolatedText(const QString& text) {
  QString plain;
  plain.reserve(text.size() + 2);
  bool rightToLeft = false;
  for (qsizetype i = 0; i < text.size();) {
    char32_t c = text[i].unicode();
    qsizetype length = 1;
    // Joining the pair gives letters beyond U+FFFF their real direction; a lone surrogate passes
    // through as one unit.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      length = 2;
    }
    if (!isDirectionalMark(c)) {
      plain.append(QStringView(text).mid(i, length));
      rightToLeft = rightToLeft || leansRightToLeft(c);
    }
    i += length;
  }
  if (!rightToLeft) return plain;
  // The text's own marks are gone by now, so no stray pop can close this isolate early.
  plain.prepend(QChar(kFirstStrongIsolate));
  plain.append(QChar(kPopDirectionalIsolate));
  return plain;
}

}  // namespace app

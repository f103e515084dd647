/*
 * Decodes base64 in groups of four characters, each giving three bytes, less one for each "=" in
 * the last two places.
 */
#include "utils/base64_util.h"

namespace app {

namespace {
int alphabetIndex(QChar c) {
  const ushort u = c.unicode();
  if (u >= 'A' && u <= 'Z') return u - 'A';
  if (u >= 'a' && u <= 'z') return u - 'a' + 26;
  if (u >= '0' && u <= '9') return u - '0' + 52;
  if (u == '+') return 62;
  if (u == '/') return 63;
  return -1;
}
}  // namespace

QByteArray Base64Util::base64Decoder(const QString& text) {
  QString input = text;
  input.remove('\n');
  QByteArray out;
  // Only "\n" was removed, so a "\r" still counts towards the length.
  if (input.size() % 4 != 0) return out;
  out.reserve(input.size() / 4 * 3);
  for (qsizetype i = 0; i < input.size(); i += 4) {
    const QChar c0 = input[i], c1 = input[i + 1], c2 = input[i + 2], c3 = input[i + 3];
    // Outside the alphabet: 255 in the first three places, -1 in the fourth;
    // "=" in the last two places counts as 0.
    auto value = [](QChar c, bool fourth) {
      if (c == '=') return 0;
      const int index = alphabetIndex(c);
      if (index >= 0) return index;
      return fourth ? -1 : 255;
    };
    // A "=" in the first two places is not padding and becomes 255 like other foreign characters.
    const int a = alphabetIndex(c0) >= 0 ? alphabetIndex(c0) : 255;
    const int b = alphabetIndex(c1) >= 0 ? alphabetIndex(c1) : 255;
    const int c = value(c2, false);
    const int d = value(c3, true);
    // "TWFu" gives 19, 22, 5, 46: 76 | 1 = 77 "M", then 96 | 1 = 97 "a", then 1 * 64 + 46 = 110
    // "n".
    out.append(static_cast<char>(((a << 2) & 0xff) | ((b >> 4) & 0x03)));
    if (c2 != '=') out.append(static_cast<char>(((b << 4) & 0xff) | ((c >> 2) & 0x0f)));
    if (c3 != '=') out.append(static_cast<char>(((c & 3) * 64 + d) & 0xff));
  }
  return out;
}

}  // namespace app

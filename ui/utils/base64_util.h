#pragma once
// The lenient base64 decoder of images embedded in "data:" addresses: the
// RFC 4648 alphabet, line breaks removed, a length that is not a multiple of
// four gives nothing; characters outside the alphabet are never rejected
// (they decode to garbage bytes). Pure function; any thread.

#include <QByteArray>
#include <QString>

namespace app {

struct Base64Util {
  static QByteArray base64Decoder(const QString& text);
};

}  // namespace app

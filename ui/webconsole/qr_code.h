#pragma once
// QR codes of a text (libqrencode, byte mode, error correction M) and their
// painting: a white quiet zone of four modules around dark modules. Any
// thread for `encodeQr`; painting on the GUI thread.
#include <optional>
#include <vector>

#include <QString>

class QPainter;
class QRect;

namespace app {

struct QrMatrix {
  int size = 0;                // modules per side
  std::vector<bool> dark;      // row by row
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
};

// None when the text cannot be encoded (too long, out of memory).
std::optional<QrMatrix> encodeQr(const QString& text);
void paintQr(QPainter& painter, const QRect& area, const QrMatrix& matrix);

}  // namespace app

/*
 * Encodes text into a module matrix through libqrencode and paints such a matrix with QPainter,
 * centred on white; the matrix owns its data, so painting needs nothing from the library.
 */
#include "webconsole/qr_code.h"

#include <qrencode.h>

#include <QPainter>

namespace app {

std::optional<QrMatrix> encodeQr(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  QRcode* code = QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M);
  if (!code) return std::nullopt;
  QrMatrix matrix;
  matrix.size = code->width;
  matrix.dark.resize(static_cast<std::size_t>(code->width) * code->width);
  // Only the lowest bit of a library byte tells dark from light; the higher bits describe the
  // module's role and are dropped.
  for (int i = 0; i < code->width * code->width; ++i) matrix.dark[static_cast<std::size_t>(i)] = code->data[i] & 1;
  QRcode_free(code);
  return matrix;
}

void paintQr(QPainter& painter, const QRect& area, const QrMatrix& matrix) {
  painter.fillRect(area, Qt::white);
  const int modules = matrix.size + 8;  // four modules of quiet zone each side
  const int side = std::min(area.width(), area.height());
  // Whole pixels per module keep the edges sharp: 29 modules in a 270 pixel square give 37 with
  // the margin, unit 7, used 259, so the first column starts 5 + 28 = 33 pixels in.
  const int unit = std::max(1, side / modules);
  const int used = unit * modules;
  const int left = area.left() + (area.width() - used) / 2 + 4 * unit;
  const int top = area.top() + (area.height() - used) / 2 + 4 * unit;
  for (int y = 0; y < matrix.size; ++y)
    for (int x = 0; x < matrix.size; ++x)
      if (matrix.at(x, y)) painter.fillRect(left + x * unit, top + y * unit, unit, unit, Qt::black);
}

}  // namespace app

/*
 * Builds the text and icon fonts and paints single icons as centred text. The icon functions share
 * one family name that is loaded on first use; when it is empty, paintIcon returns before touching
 * the painter.
 */
#include "theme/fonts.h"

#include <QFontDatabase>
#include <QPainter>

namespace toolkit {

namespace {
constexpr const char* kIconFontFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// The static runs the loader once, so a failed load is remembered as an empty name and not tried
// again in this process. addApplicationFont returns -1 on failure, hence the test of id.
const QString& iconFamily() {
  static const QString family = [] {
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kIconFontFile));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    return families.isEmpty() ? QString() : families.first();
  }();
  return family;
}
}  // namespace

QStringList textFontFamilies() {
  return {QStringLiteral("Roboto"), QStringLiteral("DejaVu Sans"), QStringLiteral("Symbola")};
}

QFont textFont(int pixel_size, QFont::Weight weight) {
  QFont font(QStringLiteral("Roboto"));
  font.setFamilies(textFontFamilies());
  font.setPixelSize(pixel_size);
  font.setWeight(weight);
  return font;
}

bool iconFontAvailable() { return !iconFamily().isEmpty(); }

QFont iconFont(int pixel_size) {
  QFont font(iconFamily());
  font.setPixelSize(pixel_size);
  font.setStyleStrategy(QFont::NoFontMerging);  // never a fallback glyph for a missing icon
  return font;
}

QString iconText(char32_t code_point) { return QString::fromUcs4(&code_point, 1); }

void paintIcon(QPainter& painter, const QRectF& rect, char32_t code_point, const QColor& color, int pixel_size) {
  if (!iconFontAvailable()) return;
  // Keeps the caller's font and pen unchanged.
  painter.save();
  painter.setFont(iconFont(pixel_size));
  painter.setPen(color);
  painter.drawText(rect, Qt::AlignCenter, iconText(code_point));
  painter.restore();
}

}  // namespace toolkit

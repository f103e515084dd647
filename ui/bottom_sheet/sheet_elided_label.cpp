/*
 * Keeps the full text apart from what the label displays, so a new text or a new width is elided
 * afresh from the original and not from an already shortened string.
 */
#include "bottom_sheet/sheet_elided_label.h"

#include <algorithm>

#include <QResizeEvent>

namespace app::sheet {

SheetElidedLabel::SheetElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // The layout gives the width; the text never widens the row past it.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void SheetElidedLabel::setFullText(const QString& text) {
  if (full_ == text && !text.isEmpty()) return;
  full_ = text;
  elide();
}

// A zero minimum width lets a layout squeeze the label below its text; the height stays QLabel's
// own.
QSize SheetElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void SheetElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void SheetElidedLabel::elide() {
  const int room = contentsRect().width();
  setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(room, 0)));
}

}  // namespace app::sheet

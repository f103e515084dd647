/*
 * Paints a fixed-size button by hand, fill first, then border, then icon, so each lies over the
 * last.
 */
#include "guide/guide_close_button.h"

#include <QPainter>
#include <QPainterPath>

#include "theme/fonts.h"
#include "window_context/window_context.h"

namespace app::guide {

namespace {
constexpr char32_t kCloseIcon = 0xe5cd;
}

GuideCloseButton::GuideCloseButton(QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

void GuideCloseButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath path;
  // The half-pixel inset centres the 1 px border on whole pixels: at 36 px the path runs from 0.5
  // to 35.5, so no edge is cut off.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  painter.fillPath(path, QColor(0, 0, 0, 140));
  painter.setPen(QPen(QColor(255, 255, 255, 50), 1));
  painter.drawPath(path);
  auto* context = toolkit::WindowContext::of(this);
  const QColor text = context ? context->theme().colors().textColor : QColor(Qt::white);
  toolkit::paintIcon(painter, QRectF(rect()), kCloseIcon, text, 20);
}

}  // namespace app::guide

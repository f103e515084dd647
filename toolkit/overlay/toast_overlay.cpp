/*
 * Draws a stack of short texts over the parent widget, each with its own expiry timer. Showing a
 * toast appends it to a list and starts its timer, whose callback removes that entry and hides the
 * overlay once the list is empty. Painting walks the same list backwards, and an event filter on
 * the parent keeps the overlay covering it and on top.
 */
#include "overlay/toast_overlay.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace toolkit {

ToastOverlay::ToastOverlay(Clock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
  // Clicks pass through to the widgets below, although the overlay covers the whole parent.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(parent->rect());
  parent->installEventFilter(this);
  QWidget::hide();
}

void ToastOverlay::show(const QString& text, Millis duration) {
  toasts_.push_back({text, Timer()});
  // List iterators stay valid while other toasts come and go, so each timer can hold the one to
  // its own entry even when toasts expire out of order.
  auto it = std::prev(toasts_.end());
  it->expiry = clock_.start(duration, [this, it] {
    toasts_.erase(it);
    if (toasts_.empty()) QWidget::hide();
    update();
  });
  setGeometry(parentWidget()->rect());
  // Qualified because the class's own show hides the inherited one.
  QWidget::show();
  raise();
  update();
}

QStringList ToastOverlay::texts() const {
  QStringList out;
  for (const auto& toast : toasts_) out << toast.text;
  return out;
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // A newly added child would otherwise be stacked above the toasts.
    if (event->type() == QEvent::ChildAdded && isVisible()) raise();
  }
  return false;
}

void ToastOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = painter.font();
  font.setPixelSize(16);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  int bottom = height() - 48;
  // Newest at the bottom, older ones above it.
  for (auto it = toasts_.rbegin(); it != toasts_.rend(); ++it) {
    // Text wraps at two thirds of the width, for example 426 pixels in a window 640 wide.
    const QRect text_rect = metrics.boundingRect(QRect(0, 0, width() * 2 / 3, 1000),
                                                 Qt::AlignCenter | Qt::TextWordWrap, it->text);
    // The box adds 16 pixels left and right of the text and 20 to its height. In a 640 by 480
    // window, a text of 100 by 20 gives a box at x 254, y 392, sized 132 by 40.
    const QRect box((width() - text_rect.width()) / 2 - 16, bottom - text_rect.height() - 20,
                    text_rect.width() + 32, text_rect.height() + 20);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    painter.fillPath(path, QColor(50, 50, 50, 230));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, it->text);
    // The next older toast ends 8 pixels above this box: with a top of 392, its bottom is 384.
    bottom = box.top() - 8;
  }
}

}  // namespace toolkit

/*
 * Draws a labelled button and runs one stored action for a select key or a left click, both by way
 * of press(). The focus node made in the constructor receives the keys and asks for a repaint when
 * its focus changes; paintEvent then reads the focus state afresh.
 */
#include "debug/debug_action_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "focus/focus_node.h"
#include "theme/fonts.h"

namespace app {

DebugActionButton::DebugActionButton(QWidget* parent, const QString& label, const QString& nodeLabel,
                                     std::function<void()> action)
    : QWidget(parent), label_(label), action_(std::move(action)) {
  setObjectName(nodeLabel);
  setFixedHeight(40);
  // Leaves 16 px on either side of the text: a label 100 px wide gives a minimum of 132.
  setMinimumWidth(QFontMetrics(toolkit::textFont(14, QFont::Medium)).horizontalAdvance(label) + 32);
  node_ = new toolkit::FocusNode(this, nodeLabel);
  node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    // Other keys are reported as Ignored, so the page's scope can still act on arrows and back.
    if (event.phase != toolkit::KeyPhase::Down || !toolkit::isSelectKeyEvent(event)) return toolkit::KeyResult::Ignored;
    press();
    return toolkit::KeyResult::Handled;
  });
  connect(node_, &toolkit::FocusNode::focusChanged, this, [this](bool) { update(); });
}

void DebugActionButton::press() {
  if (action_) action_();
}

void DebugActionButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  press();
}

void DebugActionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x42, 0x42, 0x42));
  p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 4, 4);
  if (node_->hasPrimaryFocus()) {
    p.setPen(QPen(QColor(0x21, 0x96, 0xf3), 2));
    p.setBrush(Qt::NoBrush);
    // The pen is 2 px wide and centred on this edge, so the 1 px inset keeps the frame inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
  }
  p.setPen(Qt::white);
  p.setFont(toolkit::textFont(14, QFont::Medium));
  p.drawText(rect(), Qt::AlignCenter, label_);
}

}  // namespace app

/*
 * Paints one menu entry and runs its action on a select key or a left click. A focus change
 * triggers a repaint, and painting asks the node for its state again rather than keeping a copy.
 * Arrow keys go to the window's focus manager, and the result decides whether the key travels on
 * to the dialog.
 */
#include "dialogs/focusable_dialog_option.h"

#include <QMouseEvent>
#include <QPainter>

#include "focus/focus_manager.h"
#include "focus/focus_node.h"
#include "theme/fonts.h"
#include "window_context/window_context.h"

namespace app {

FocusableDialogOption::FocusableDialogOption(const QString& title, std::function<void()> onTap, bool autofocus,
                                             char32_t icon, QWidget* parent)
    : QWidget(parent), title_(title), on_tap_(std::move(onTap)), icon_(icon) {
  setObjectName(title);
  setMinimumHeight(48);
  node_ = new toolkit::FocusNode(this, "Option:" + title);
  node_->setAutofocus(autofocus);
  connect(node_, &toolkit::FocusNode::focusChanged, this, [this](bool) { update(); });
  node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
    if (toolkit::isSelectKeyEvent(event)) {
      if (on_tap_) on_tap_();
      return toolkit::KeyResult::Handled;
    }
    if (event.key == Qt::Key_Down || event.key == Qt::Key_Up) {
      toolkit::WindowContext* context = toolkit::WindowContext::of(this);
      if (!context) return toolkit::KeyResult::Ignored;
      // The focus is compared before and after, since a true result alone need not mean another
      // entry: with a single entry the focus can come back to where it was, and the key is then
      // Ignored.
      toolkit::FocusNode* before = context->focus().primaryFocus();
      const bool moved = event.key == Qt::Key_Down ? context->focus().nextFocus() : context->focus().previousFocus();
      return moved && context->focus().primaryFocus() != before ? toolkit::KeyResult::Handled
                                                                 : toolkit::KeyResult::Ignored;
    }
    return toolkit::KeyResult::Ignored;
  });
}

void FocusableDialogOption::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool focused = node_->hasPrimaryFocus();
  if (focused) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(33, 150, 243, 128));
    painter.drawRoundedRect(rect(), 6, 6);
  }
  int x = 16;
  painter.setPen(Qt::white);
  if (icon_) {
    painter.setFont(toolkit::iconFont(22));
    painter.drawText(QRect(x, 0, 24, height()), Qt::AlignVCenter | Qt::AlignLeft, toolkit::iconText(icon_));
    // With an icon the label starts at 16 + 36 = 52, so an entry 280 wide leaves it 280 - 52 - 8 =
    // 220.
    x += 36;
  }
  painter.setFont(toolkit::textFont(16, focused ? QFont::Bold : QFont::Normal));
  painter.drawText(QRect(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
}

void FocusableDialogOption::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the entry cancels the click, as when dragging off a button.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && on_tap_) on_tap_();
}

}  // namespace app

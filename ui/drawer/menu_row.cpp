/*
 * Paints one MenuItemData as a divider, a section header or an entry, and runs the entry's action.
 * The constructor gives only plain entries a focus node; a select key reaches activate() through
 * it, a left click through mouseReleaseEvent. Focus and status changes ask for a repaint, which
 * reads the current state again. sizeHint and paintEvent rely on the same heights for label lines
 * and second line, so change them together.
 */
#include "drawer/menu_row.h"

#include <QMouseEvent>
#include <QPainter>

#include "focus/focus_node.h"
#include "theme/fonts.h"
#include "theme/theme_colors.h"
#include "window_context/window_context.h"

namespace app {

namespace {
toolkit::ThemeColors colorsOf(const QWidget* widget) {
  if (toolkit::WindowContext* context = toolkit::WindowContext::of(widget)) return context->theme().colors();
  // Fixed colours for a widget that belongs to no window context, so the row can still be painted.
  toolkit::ThemeColors fallback;
  fallback.primaryColor = QColor(33, 150, 243);
  fallback.textColor = Qt::white;
  fallback.secondaryTextColor = QColor(176, 190, 197);
  fallback.cardColor = QColor(30, 36, 44);
  return fallback;
}
}  // namespace

MenuRow::MenuRow(MenuItemData item, QWidget* parent) : QWidget(parent), item_(std::move(item)) {
  // Just the first line, so the name stays the same when the count lines below it change.
  setObjectName(item_.label.section('\n', 0, 0));
  if (item_.isDivider() || item_.isHeader) return;
  node_ = new toolkit::FocusNode(this, "MenuItem:" + item_.label.section('\n', 0, 0));
  node_->setAutofocus(item_.autofocus);
  connect(node_, &toolkit::FocusNode::focusChanged, this, [this](bool) { update(); });
  node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    if (event.phase != toolkit::KeyPhase::Down || !toolkit::isSelectKeyEvent(event)) return toolkit::KeyResult::Ignored;
    if (!item_.onTap) return toolkit::KeyResult::Ignored;
    activate();
    return toolkit::KeyResult::Handled;
  });
}

void MenuRow::activate() {
  // The action may close the drawer and with it this row: run a copy.
  if (auto action = item_.onTap) action();
}

void MenuRow::setStatusLine(const QString& text) {
  if (status_ == text) return;
  status_ = text;
  // A status line that appears or goes can change the height by 18, so the layout must ask
  // sizeHint again.
  updateGeometry();
  update();
}

// A subtitle wins even if it is an empty string; the status line is then not shown.
QString MenuRow::secondLine() const { return item_.subtitle ? *item_.subtitle : status_; }

QSize MenuRow::sizeHint() const {
  if (item_.isDivider()) return {200, 9};
  if (item_.isHeader) return {200, 36};
  const int lines = static_cast<int>(item_.label.count('\n')) + 1;
  const int second = secondLine().isEmpty() ? 0 : 18;
  // 8 above and below, 20 a line: three label lines and a second line give 16 + 60 + 18 = 94.
  return {200, 16 + lines * 20 + second};
}

void MenuRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const toolkit::ThemeColors colors = colorsOf(this);
  if (item_.isDivider()) {
    painter.setPen(QPen(toolkit::withOpacity(colors.textColor, 0.2), 1));
    painter.drawLine(16, height() / 2, width() - 16, height() / 2);
    return;
  }
  if (item_.isHeader) {
    QFont font = toolkit::textFont(16, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    painter.setFont(font);
    painter.setPen(colors.secondaryTextColor);
    painter.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, item_.label);
    return;
  }
  const bool focused = node_ && node_->hasPrimaryFocus();
  const QColor accent = item_.accentColor.value_or(colors.primaryColor);
  if (focused) {
    painter.fillRect(rect(), toolkit::withOpacity(colors.primaryColor, 0.3));
    painter.fillRect(QRect(0, 0, 3, height()), accent);
  }
  int x = 16;
  if (item_.icon) {
    painter.setFont(toolkit::iconFont(22));
    painter.setPen(focused ? item_.accentColor.value_or(colors.textColor) : colors.secondaryTextColor);
    painter.drawText(QRect(x, 8, 24, 24), Qt::AlignCenter, toolkit::iconText(item_.icon));
    // 24 for the icon and a gap of 16, so text starts at 56, or at 16 without an icon.
    x += 40;
  }
  // The arrow's box starts 30 from the right edge, so 32 keeps the text clear of it.
  const int right = item_.hasSubmenu() ? 32 : 12;
  painter.setPen(colors.textColor);
  painter.setFont(toolkit::textFont(15, focused ? QFont::Bold : QFont::Normal));
  const int lines = static_cast<int>(item_.label.count('\n')) + 1;
  painter.drawText(QRect(x, 8, width() - x - right, lines * 20), Qt::AlignLeft | Qt::AlignTop, item_.label);
  const QString second = secondLine();
  if (!second.isEmpty()) {
    painter.setFont(toolkit::textFont(12));
    painter.setPen(toolkit::withOpacity(colors.secondaryTextColor, 0.8));
    painter.drawText(QRect(x, 8 + lines * 20, width() - x - right, 18), Qt::AlignLeft | Qt::AlignVCenter, second);
  }
  if (item_.hasSubmenu()) {
    painter.setFont(toolkit::iconFont(20));
    painter.setPen(toolkit::withOpacity(colors.secondaryTextColor, 0.5));
    painter.drawText(QRect(width() - 30, 0, 24, height()), Qt::AlignCenter, toolkit::iconText(menu_icons::kChevronRight));
  }
}

void MenuRow::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the row does nothing, so a press can be dragged off to cancel it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && item_.onTap) activate();
}

}  // namespace app

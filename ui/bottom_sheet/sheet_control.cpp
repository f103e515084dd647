/*
 * Draws and handles one focusable control of the sheet in three forms: a round icon button, a card
 * with icon, label and badge, and a text placeholder. The setters store state and request a
 * repaint, and paintEvent derives the whole look from that state plus focus and hover. Keyboard
 * input goes through the focus node, whose handler is set by the owner, while a left click calls
 * onClick.
 */
#include "bottom_sheet/sheet_control.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "catalog/channel_provider_label.h"
#include "theme/fonts.h"
#include "theme/theme_colors.h"
#include "window_context/window_context.h"

namespace app::sheet {

namespace {
// Gives null when no window context is found for the widget; paintEvent then uses its built-in
// colours.
const toolkit::ThemeColors* themeOf(const QWidget* widget) {
  auto* context = toolkit::WindowContext::of(widget);
  return context ? &context->theme().colors() : nullptr;
}
}  // namespace

// The kind fixes the size for good, and paintEvent's layout numbers rely on it. Focus changes come
// from the node, so its signal is what triggers the repaint of the ring.
SheetControl::SheetControl(QWidget* parent, Kind kind, const QString& debugLabel)
    : QWidget(parent), kind_(kind), node_(new toolkit::FocusNode(this, debugLabel)) {
  setObjectName(debugLabel);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  connect(node_, &toolkit::FocusNode::focusChanged, this, [this](bool) { update(); });
  if (kind_ == Kind::roundButton) {
    setFixedSize(50, 50);
  } else if (kind_ == Kind::card) {
    setFixedSize(85, 67);
  } else {
    setFixedSize(140, 50);
  }
}

void SheetControl::setIcon(char32_t icon) {
  if (icon_ == icon) return;
  icon_ = icon;
  update();
}

// Passes an empty provider, so a plain label also clears one set earlier by setChannelLabel.
void SheetControl::setLabel(const QString& label) { setChannelLabel(label, QString()); }

void SheetControl::setChannelLabel(const QString& name, const QString& provider) {
  if (label_ == name && label_provider_ == provider) return;
  label_ = name;
  label_provider_ = provider;
  update();
}

void SheetControl::setBadge(int count) {
  if (badge_ == count) return;
  badge_ = count;
  update();
}

void SheetControl::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void SheetControl::setIconColors(const QColor& normal, const QColor& active) {
  normal_ = normal;
  active_ = active;
  update();
}

QSize SheetControl::sizeHint() const { return size(); }

void SheetControl::paintEvent(QPaintEvent*) {
  const toolkit::ThemeColors* theme = themeOf(this);
  const QColor primary = theme ? theme->primaryColor : QColor(0x21, 0x96, 0xf3);
  const QColor card = theme ? theme->cardColor : QColor(0x30, 0x30, 0x30);
  const QColor secondary = theme ? theme->secondaryTextColor : QColor(0xb0, 0xb0, 0xb0);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset by one pixel because a 2-pixel pen is centred on the edge and draws one pixel outside
  // it; without this the ring would be cut off.
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (kind_ == Kind::roundButton) {
    // Focus and hover both switch the icon to its active colour, but only focus adds the ring.
    const bool active = node_->hasFocus() || hovered_;
    if (node_->hasFocus()) {
      // A white ring: a faint tint alone was lost over a dark picture.
      painter.setPen(QPen(Qt::white, 2));
      painter.setBrush(toolkit::withOpacity(primary, 0.45));
      painter.drawEllipse(box);
    }
    // An active colour that was never set is invalid and falls back to the primary colour.
    toolkit::paintIcon(painter, box, icon_, active ? (active_.isValid() ? active_ : primary) : normal_, 30);
    return;
  }
  QPainterPath path;
  path.addRoundedRect(box, 4, 4);
  painter.fillPath(path, selected_ ? primary : card);
  // The focused control wears a white ring: a primary-coloured edge on a
  // primary fill showed no edge at all.
  if (node_->hasFocus()) {
    painter.strokePath(path, QPen(Qt::white, 2));
  } else if (selected_) {
    painter.strokePath(path, QPen(primary, 2));
  }
  const QColor ink = selected_ ? QColor(Qt::white) : secondary;
  if (kind_ == Kind::placeholder) {
    painter.setPen(QColor(255, 255, 255, 178));
    painter.setFont(toolkit::textFont(12));
    painter.drawText(box, Qt::AlignCenter, label_);
    return;
  }
  // A card is 67 high, so the box is 65: the icon gets the top 45 and the label the remaining 20.
  // The label is 79 wide, from a box of 83 less 2 on each side.
  const QRectF iconArea(box.left(), box.top(), box.width(), 45);
  if (icon_) toolkit::paintIcon(painter, iconArea, icon_, ink, 26);
  painter.setPen(ink);
  painter.setFont(toolkit::textFont(11, selected_ ? QFont::Bold : QFont::Normal));
  const QRectF labelArea(box.left() + 2, box.top() + 45, box.width() - 4, box.height() - 45);
  // Line breaks become spaces because the label strip has room for a single line, which is then
  // shortened to fit.
  const QString oneLine = QString(label_).replace('\n', ' ');
  painter.drawText(labelArea, Qt::AlignCenter,
                   label_provider_.isEmpty()
                       ? painter.fontMetrics().elidedText(oneLine, Qt::ElideRight, int(labelArea.width()))
                       : catalog::fittedNameWithProvider(painter.fontMetrics(), oneLine, label_provider_,
                                                         int(labelArea.width())));
  if (badge_ > 0) {
    // On a card the box ends at x 84, so the badge spans 58 to 76, leaving 8 pixels to the right
    // edge. Counts of zero or less draw nothing.
    const QRectF badge(box.right() - 8 - 18, box.top(), 18, 18);
    QPainterPath pill;
    pill.addRoundedRect(badge, 10, 10);
    painter.fillPath(pill, QColor(0xd3, 0x2f, 0x2f));
    painter.strokePath(pill, QPen(Qt::white, 1));
    painter.setPen(Qt::white);
    painter.setFont(toolkit::textFont(10, QFont::Bold));
    painter.drawText(badge, Qt::AlignCenter, QString::number(badge_));
  }
}

void SheetControl::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the control cancels the click, and a control without a handler ignores it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
}

void SheetControl::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void SheetControl::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

}  // namespace app::sheet

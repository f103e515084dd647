/*
 * Picks the header's sizes from the screen and assembles the bar in a row: back button, icon,
 * title, then the caller's actions. The title is the one stretching item, so it takes the spare
 * width and is shortened when there is too little. Sizes are chosen once, when the bar is built.
 */
#include "widgets/small_app_bar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

#include "focus/focus_node.h"
#include "theme/fonts.h"
#include "widgets/network_image.h"

namespace app {

SmallAppBarMetrics smallAppBarMetrics(QSize screen, int topInset) {
  // 960x540 is compact; 540x960 is not, being portrait, nor is 1920x1080, whose shorter side is
  // too long.
  const bool compact = std::min(screen.width(), screen.height()) < 600 && screen.width() > screen.height();
  if (compact) return {44, 0, 22, 16};
  return {56, topInset, 24, 20};
}

namespace {
// Paints its title on one line and shortens it at the right with an ellipsis. The zero minimum
// width lets the layout squeeze it, so a long title cannot push the actions out of the bar.
class ElidedTitle : public QWidget {
 public:
  ElidedTitle(const QString& text, const QColor& color, int size) : text_(text), color_(color) {
    setObjectName("HeaderTitle");
    setFont(toolkit::textFont(size, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumWidth(0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(font());
    // Shortened on each paint, so the text follows the current width.
    const QString shown = QFontMetrics(font()).elidedText(text_, Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
  }

 private:
  QString text_;
  QColor color_;
};

class HeaderBar : public QWidget {
 public:
  HeaderBar(QWidget* parent, const QColor& background, int height) : QWidget(parent), background_(background) {
    setObjectName("SmallAppBarHeader");
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), background_); }

 private:
  QColor background_;
};
}  // namespace

QWidget* buildSmallAppBarHeader(QWidget* parent, const QColor& background, char32_t icon,
                                std::function<void()> onBack, const QString& title,
                                const SmallAppBarOptions& options) {
  // Stands in when there is no parent or the parent has no screen; it selects the larger sizes.
  QSize screen(1920, 1080);
  if (parent && parent->screen()) screen = parent->screen()->size();
  // The inset is passed as 0, so the bar is 44 or 56 px high.
  const SmallAppBarMetrics metrics = smallAppBarMetrics(screen, 0);
  auto* bar = new HeaderBar(parent, background, metrics.barHeight + metrics.topInset);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, metrics.topInset, 8, 0);
  row->setSpacing(0);

  auto* back = new QToolButton(bar);
  back->setObjectName("BackButton");
  back->setToolTip("Back");
  back->setAutoRaise(true);
  back->setFont(toolkit::iconFont(metrics.iconSize));
  back->setText(toolkit::iconText(toolkit::icons::kArrowBack));
  // The arrow takes the focus like any control and must show it: a ring in
  // the icon's colour, kept transparent while unfocused so nothing moves.
  back->setStyleSheet(QString("QToolButton { color: %1; border: 2px solid transparent; border-radius: 6px; }"
                              "QToolButton:focus { border-color: %1; }")
                          .arg(options.backIconColor.name()));
  // The button is the connection's context, so the callback lives no longer than the button does.
  QObject::connect(back, &QToolButton::clicked, back, [onBack = std::move(onBack)] {
    if (onBack) onBack();
  });
  auto* back_node = new toolkit::FocusNode(back, "Back");
  // Filled in before the function returns, so the caller can use the node at once; the address is
  // not kept.
  if (options.backButtonFocusNode) *options.backButtonFocusNode = back_node;
  row->addWidget(back);
  row->addSpacing(8);
  row->addWidget(new IconBox(icon, metrics.iconSize, options.iconColor, QSize(metrics.iconSize, metrics.iconSize), bar));
  row->addSpacing(12);
  row->addWidget(new ElidedTitle(title, options.titleColor, metrics.titleSize), 1);
  if (!options.actions.isEmpty()) {
    row->addSpacing(8);
    // Adding them to the row makes the actions children of the bar, which deletes them with
    // itself.
    for (QWidget* action : options.actions) row->addWidget(action);
  }
  return bar;
}

}  // namespace app

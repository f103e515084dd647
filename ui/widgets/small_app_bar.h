#pragma once
// The compact page header: a back button, an icon and an elided title, with
// optional actions on the right. GUI thread only; the parent owns the bar.
#include <functional>

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

namespace toolkit {
class FocusNode;
}

namespace app {

struct SmallAppBarOptions {
  QList<QWidget*> actions;
  // Receives the back button's focus node (made with the button), so the
  // caller can move the focus to it.
  toolkit::FocusNode** backButtonFocusNode = nullptr;
  QColor backIconColor = Qt::white;
  QColor iconColor = QColor(0x21, 0x96, 0xf3);
  QColor titleColor = Qt::white;
};
struct SmallAppBarMetrics {
  int barHeight;
  int topInset;
  int iconSize;
  int titleSize;
};
// Compact (44 px, icons 22, title 16, no inset) on landscape screens whose
// shorter side is under 600; otherwise 56 + the top inset, 24 and 20.
SmallAppBarMetrics smallAppBarMetrics(QSize screen, int topInset);
QWidget* buildSmallAppBarHeader(QWidget* parent, const QColor& background, char32_t icon,
                                std::function<void()> onBack, const QString& title,
                                const SmallAppBarOptions& options = {});

}  // namespace app

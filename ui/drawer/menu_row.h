#pragma once
// One row of the right drawer and its submenus, drawn from a `MenuItemData`:
// a divider, a bold header (not focusable), or one focus target with icon,
// label, second line and a chevron for a submenu. Select (key-down) or a
// click runs the entry's action; other keys go on, so arrows move between
// rows and back reaches the home shell. GUI thread only; owned by its list.
#include <functional>

#include <QWidget>

#include "drawer/menu_item_data.h"

namespace toolkit {
class FocusNode;
}

namespace app {

class MenuRow : public QWidget {
  Q_OBJECT
 public:
  explicit MenuRow(MenuItemData item, QWidget* parent = nullptr);

  const MenuItemData& item() const { return item_; }
  toolkit::FocusNode* node() const { return node_; }  // null for dividers and headers
  // The second line when the entry has no subtitle of its own.
  void setStatusLine(const QString& text);
  QString secondLine() const;
  void activate();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  MenuItemData item_;
  QString status_;
  toolkit::FocusNode* node_ = nullptr;
};

}  // namespace app

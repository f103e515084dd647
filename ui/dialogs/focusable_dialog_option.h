#pragma once
// One focusable entry of a menu dialog: a label with an optional icon and
// the action that select or a click runs. Focused: blue at 50 % behind a
// bold label; the label and icon are white either way. Keys act on
// key-down only: select runs the action; up and down move the focus to the
// previous or next entry of the dialog and count as handled only when the
// focus moved; every other key (back above all) goes on to the dialog.
// GUI thread only; the dialog owns the entries.
#include <functional>

#include <QString>
#include <QWidget>

namespace toolkit {
class FocusNode;
}

namespace app {

class FocusableDialogOption : public QWidget {
  Q_OBJECT
 public:
  FocusableDialogOption(const QString& title, std::function<void()> onTap, bool autofocus = false,
                        char32_t icon = 0, QWidget* parent = nullptr);

  const QString& title() const { return title_; }
  toolkit::FocusNode* node() const { return node_; }
  QSize sizeHint() const override { return {280, 48}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString title_;
  std::function<void()> on_tap_;
  char32_t icon_;
  toolkit::FocusNode* node_;
};

}  // namespace app

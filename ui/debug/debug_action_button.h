#pragma once
// A focusable button of the debug pages: a rounded label that is framed in
// blue while its focus node holds the focus; select or a click runs its
// action. The parent owns it; GUI thread only.
#include <functional>

#include <QString>
#include <QWidget>

namespace toolkit {
class FocusNode;
}

namespace app {

class DebugActionButton : public QWidget {
 public:
  DebugActionButton(QWidget* parent, const QString& label, const QString& nodeLabel, std::function<void()> action);

  toolkit::FocusNode* node() const { return node_; }
  const QString& label() const { return label_; }
  void press();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  std::function<void()> action_;
  toolkit::FocusNode* node_ = nullptr;
};

}  // namespace app

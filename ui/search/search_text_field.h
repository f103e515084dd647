#pragma once
// The search drawer's text field: it types as a line edit does but leaves
// the arrows that leave the field (right, up, down) to the drawer's key
// handler, which the focus manager calls when the field declines them.
#include <QKeyEvent>
#include <QLineEdit>

namespace app {

class SearchTextField : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    if (key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Escape) {
      event->ignore();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
};

}  // namespace app

#pragma once
// The message bar: one message at a time across the bottom of the window,
// above the routes, with an optional action button; a new message replaces
// the one shown. It hides after its duration on the window's Clock, when its
// action is pressed, or on `dismiss`. Unlike toasts it takes clicks (the
// action). GUI-thread only; the clock must outlive the bar.

#include <functional>

#include <QWidget>

#include "clock/clock.h"

class QLabel;
class QPushButton;

namespace toolkit {

class MessageBar : public QWidget {
  Q_OBJECT
 public:
  MessageBar(Clock& clock, QWidget* parent);

  void showMessage(const QString& text, Millis duration = Millis(4000), const QString& action_label = QString(),
                   std::function<void()> action = {});
  void dismiss();
  QString text() const;
  bool isShowing() const { return isVisible(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
  Clock& clock_;
  QLabel* label_;
  QPushButton* button_;
  std::function<void()> action_;
  Timer expiry_;
};

}  // namespace toolkit

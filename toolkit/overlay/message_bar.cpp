/*
 * Shows one message at a time along the bottom edge of the parent, with an optional button.
 * Showing a message replaces the text, action and expiry timer together; the timer and the button
 * both end in dismiss, which clears the timer and action again. An event filter on the parent
 * keeps the bar in place and on top while it is visible.
 */
#include "overlay/message_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace toolkit {

MessageBar::MessageBar(Clock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock), label_(new QLabel(this)), button_(new QPushButton(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 8, 8, 8);
  layout->addWidget(label_, 1);
  layout->addWidget(button_);
  label_->setStyleSheet("color: white;");
  label_->setWordWrap(true);
  connect(button_, &QPushButton::clicked, this, [this] {
    // Dismissing clears the stored action, so it is copied first. It runs after the bar has
    // hidden, which lets an action show a new message without that being dismissed at once.
    auto action = action_;
    dismiss();
    if (action) action();
  });
  // The parent is used unchecked here and when placing the bar, so it must not be null.
  parent->installEventFilter(this);
  hide();
}

void MessageBar::showMessage(const QString& text, Millis duration, const QString& action_label,
                             std::function<void()> action) {
  label_->setText(text);
  button_->setText(action_label);
  button_->setVisible(!action_label.isEmpty());
  action_ = std::move(action);
  // Replacing the timer keeps the previous message's expiry from hiding this one early.
  expiry_ = clock_.start(duration, [this] { dismiss(); });
  // Placed after the texts are set, since the height comes from the size hint they determine.
  place();
  show();
  raise();
}

void MessageBar::dismiss() {
  expiry_.cancel();
  action_ = nullptr;
  hide();
}

QString MessageBar::text() const { return isVisible() ? label_->text() : QString(); }

void MessageBar::place() {
  QWidget* parent = parentWidget();
  // At least 48 pixels high: in a parent 480 high, a hint of 40 puts the top edge at 432.
  const int h = std::max(48, sizeHint().height());
  setGeometry(0, parent->height() - h, parent->width(), h);
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event) {
  // A hidden bar ignores the parent's changes, because showing a message places and raises it
  // anyway.
  if (watched == parentWidget() && isVisible()) {
    if (event->type() == QEvent::Resize) place();
    if (event->type() == QEvent::ChildAdded) raise();
  }
  return false;
}

void MessageBar::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), QColor(0x32, 0x32, 0x32)); }

}  // namespace toolkit

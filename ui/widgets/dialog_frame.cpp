/*
 * Builds a dialog panel from a title, optional content and button specs, and pushes such a panel
 * as a dialog route. Each spec becomes a flat button with its own focus node, its label serving as
 * text, object name and lookup key. The frame does not close its route on a press: that is up to
 * the button's callback.
 */
#include "widgets/dialog_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "theme/fonts.h"
#include "window_context/window_context.h"

namespace app {

namespace {
// Opaque near-black: the page or video behind (a form's buttons, a
// channel's picture) must not run through the dialog's text.
const QColor kPanel(0x12, 0x12, 0x12);
}

DialogFrame::DialogFrame(const QString& title, QWidget* content, const std::vector<DialogButton>& buttons) {
  setObjectName("DialogFrame");
  setMinimumWidth(320);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 12);
  column->setSpacing(16);
  auto* heading = new QLabel(title, this);
  heading->setObjectName("DialogTitle");
  heading->setFont(toolkit::textFont(20, QFont::Medium));
  heading->setStyleSheet("color: white;");
  column->addWidget(heading);
  // Adding the content to the layout also makes it a child of the frame, which then deletes it.
  if (content) column->addWidget(content);
  auto* row = new QHBoxLayout();
  // The stretch takes the spare width and pushes the buttons to the end of the row.
  row->addStretch(1);
  for (const DialogButton& spec : buttons) {
    auto* button = new QPushButton(spec.label, this);
    button->setObjectName(spec.label);
    button->setFlat(true);
    button->setFont(toolkit::textFont(15, QFont::Medium));
    button->setStyleSheet(
        "QPushButton { color: #90caf9; padding: 6px 12px; border: none; }"
        "QPushButton:focus { background: rgba(144, 202, 249, 40); border-radius: 4px; }");
    auto* node = new toolkit::FocusNode(button, spec.label);
    node->setAutofocus(spec.autofocus);
    // The callback is copied into the connection, so `buttons` need not outlive the constructor;
    // an empty one makes the press do nothing.
    connect(button, &QPushButton::clicked, this, [action = spec.onPressed] {
      if (action) action();
    });
    row->addWidget(button);
  }
  column->addLayout(row);
  adjustSize();
}

// Searches by object name through all descendants, the content included, so labels should be
// unique within the dialog. Returns null when none matches.
QPushButton* DialogFrame::button(const QString& label) const {
  return findChild<QPushButton*>(label);
}

void DialogFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kPanel);
  painter.drawRoundedRect(rect(), 8, 8);
}

toolkit::Route* pushDialog(toolkit::WindowContext& context, DialogFrame* frame, const QString& name) {
  toolkit::RouteOptions options;
  options.kind = toolkit::RouteKind::Dialog;
  options.name = name;
  options.barrierDismissible = true;
  options.barrierColor = QColor(0, 0, 0, 138);
  return context.navigator().push(frame, options);
}

QWidget* dialogMessage(const QString& text, double alpha) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setFont(toolkit::textFont(15));
  // The style sheet takes alpha as 0 to 255 and the cast cuts the fraction: 0.7 gives 178.
  label->setStyleSheet(QString("color: rgba(255, 255, 255, %1);").arg(static_cast<int>(alpha * 255)));
  return label;
}

}  // namespace app

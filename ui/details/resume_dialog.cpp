/*
 * Asks whether to resume a partly watched video and delivers the answer as a future bool.
 * showResumeDialog formats the position, pushes the dialog as a route and maps the route's result.
 * Inside the dialog, keys and clicks lead to close(), which removes the route with true for resume
 * or false for starting over. The focused button is the only selection state: select acts on it
 * and paintEvent highlights it.
 */
#include "details/resume_dialog.h"

#include <QMouseEvent>
#include <QPainter>

#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "theme/fonts.h"
#include "window_context/window_context.h"

namespace app::details {

// Minutes aren't split into hours, and part seconds are dropped. 754000 ms gives 12 minutes and 34
// seconds, "12:34"; 5405000 ms gives "90:05". Two digits are a minimum, so 125 minutes show in
// full.
QString resumePositionText(int64_t progressMs) {
  const int64_t minutes = progressMs / 60000;
  const int64_t seconds = (progressMs % 60000) / 1000;
  return QStringLiteral("%1:%2").arg(minutes, 2, 10, QChar('0')).arg(seconds, 2, 10, QChar('0'));
}

ResumeDialog::ResumeDialog(const QString& positionText, QWidget* parent)
    : toolkit::View(parent), position_text_(positionText) {
  setObjectName("ResumeDialog");
  dialog_node_ = new toolkit::FocusScope(this, "ResumeDialog");
  dialog_node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) { return onKey(event); });
  resume_button_ = new QWidget(this);
  resume_button_->setObjectName("ResumeButton");
  start_over_button_ = new QWidget(this);
  start_over_button_->setObjectName("StartOverButton");
  resume_node_ = new toolkit::FocusNode(resume_button_, "Resume");
  resume_node_->setAutofocus(true);
  start_over_node_ = new toolkit::FocusNode(start_over_button_, "StartOver");
  // The highlight is painted by the dialog, not by the buttons, so a focus change on either one
  // must repaint the dialog.
  for (auto* node : {resume_node_, start_over_node_})
    connect(node, &toolkit::FocusNode::focusChanged, this, [this] { update(); });
  resize(sizeHint());
  // The focus is requested after the first frame, unless the dialog has been answered or unmounted
  // by then.
  addPostFrameCallback([this] {
    if (isMounted() && !closed_) resume_node_->requestFocus();
  });
  setState([] {});
}

void ResumeDialog::close(bool resume) {
  if (closed_) return;
  // Only the first answer counts. The flag is set before the removal, so input that arrives
  // meanwhile can't remove the route twice.
  closed_ = true;
  toolkit::Route* route = toolkit::Route::of(this);
  if (route && route->isActive() && route->navigator()) route->navigator()->removeRoute(route, QVariant(resume));
}

toolkit::KeyResult ResumeDialog::onKey(const toolkit::KeyEvent& event) {
  if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
  if (toolkit::isBackKey(event.key)) {
    // Back means resume, not cancel: the question has just two answers, and this one keeps the
    // viewer's position.
    close(true);
    return toolkit::KeyResult::Handled;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    // Select needs a button with the primary focus. If neither has it, the key is left unhandled
    // and the dialog stays open.
    if (resume_node_->hasPrimaryFocus()) {
      close(true);
      return toolkit::KeyResult::Handled;
    }
    if (start_over_node_->hasPrimaryFocus()) {
      close(false);
      return toolkit::KeyResult::Handled;
    }
  }
  // Left and Up are one direction, Right and Down the other. At either end the key is reported as
  // ignored, so the code around the dialog may still see it.
  if (event.key == Qt::Key_Left || event.key == Qt::Key_Up) {
    if (start_over_node_->hasPrimaryFocus()) {
      resume_node_->requestFocus();
      return toolkit::KeyResult::Handled;
    }
    return toolkit::KeyResult::Ignored;
  }
  if (event.key == Qt::Key_Right || event.key == Qt::Key_Down) {
    if (resume_node_->hasPrimaryFocus()) {
      start_over_node_->requestFocus();
      return toolkit::KeyResult::Handled;
    }
  }
  return toolkit::KeyResult::Ignored;
}

// The pair is centred: each button is 140 wide and stands 10 pixels from the middle, which leaves
// a gap of 20 between them and 20 below.
void ResumeDialog::resizeEvent(QResizeEvent* event) {
  toolkit::View::resizeEvent(event);
  const int y = height() - 60;
  resume_button_->setGeometry(width() / 2 - 150, y, 140, 40);
  start_over_button_->setGeometry(width() / 2 + 10, y, 140, 40);
}

// Clicks outside both buttons do nothing, so the question stays until it is answered.
void ResumeDialog::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (resume_button_->geometry().contains(at)) close(true);
  else if (start_over_button_->geometry().contains(at)) close(false);
}

void ResumeDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x12, 0x12, 0x12));
  p.drawRoundedRect(QRectF(rect()), 12, 12);
  p.setPen(Qt::white);
  p.setFont(toolkit::textFont(20, QFont::Bold));
  p.drawText(QRect(24, 20, width() - 48, 30), Qt::AlignLeft | Qt::AlignVCenter, "Resume playback?");
  p.setPen(QColor(255, 255, 255, 178));
  p.setFont(toolkit::textFont(15));
  p.drawText(QRect(24, 60, width() - 48, 50), Qt::AlignLeft | Qt::TextWordWrap,
             "Resume at " + position_text_ + " or start from the beginning?");
  // Pairs each button's area with its focus node and label, so the loop below draws both alike and
  // the focused one differs only by its backdrop and bold text.
  const struct {
    QWidget* button;
    toolkit::FocusNode* node;
    const char* label;
  } buttons[] = {{resume_button_, resume_node_, "Resume"}, {start_over_button_, start_over_node_, "Start Over"}};
  for (const auto& b : buttons) {
    const bool focused = b.node->hasPrimaryFocus();
    if (focused) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x21, 0x96, 0xF3, 128));
      p.drawRoundedRect(QRectF(b.button->geometry()), 6, 6);
    }
    p.setPen(Qt::white);
    p.setFont(toolkit::textFont(16, focused ? QFont::Bold : QFont::Normal));
    p.drawText(b.button->geometry(), Qt::AlignCenter, b.label);
  }
}

toolkit::Future<bool> showResumeDialog(toolkit::WindowContext& context, int64_t progressMs) {
  toolkit::RouteOptions options;
  options.kind = toolkit::RouteKind::Dialog;
  options.name = ResumeDialog::kRouteName;
  // A click beside the dialog must not close it.
  options.barrierDismissible = false;
  options.barrierColor = QColor(0, 0, 0, 138);
  toolkit::Route* route = context.navigator().push(new ResumeDialog(resumePositionText(progressMs)), options);
  // A dialog that goes without an answer resumes.
  return route->result().map([](const QVariant& answer) { return !answer.isValid() || answer.toBool(); });
}

}  // namespace app::details

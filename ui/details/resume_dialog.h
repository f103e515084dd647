#pragma once
// The question asked before an episode with a stored position plays:
// "Resume playback?" with "Resume" (initial focus) and "Start Over". Shown
// as a modal dialog route that a click outside does not close; it answers
// true (resume) or false (start over), and back answers true.
//
// `showResumeDialog` pushes it on the window's navigator and completes with
// the answer (true also when the route goes without one). The dialog owns
// its three focus nodes. GUI thread only.
#include <cstdint>

#include <QString>

#include "focus/key_event.h"
#include "future/future.h"
#include "view/view.h"

namespace toolkit {
class FocusNode;
class WindowContext;
}  // namespace toolkit

namespace app::details {

class ResumeDialog : public toolkit::View {
  Q_OBJECT
 public:
  static constexpr const char* kRouteName = "/resume_dialog";

  explicit ResumeDialog(const QString& positionText, QWidget* parent = nullptr);

  const QString& positionText() const { return position_text_; }
  toolkit::FocusNode* resumeNode() const { return resume_node_; }
  toolkit::FocusNode* startOverNode() const { return start_over_node_; }
  QSize sizeHint() const override { return QSize(420, 190); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  toolkit::KeyResult onKey(const toolkit::KeyEvent& event);
  void close(bool resume);

  QString position_text_;
  toolkit::FocusNode* dialog_node_;
  QWidget* resume_button_;
  QWidget* start_over_button_;
  toolkit::FocusNode* resume_node_;
  toolkit::FocusNode* start_over_node_;
  bool closed_ = false;
};

// "mm:ss" with whole minutes not wrapped at an hour (3,725,000 ms: "62:05").
QString resumePositionText(int64_t progressMs);

toolkit::Future<bool> showResumeDialog(toolkit::WindowContext& context, int64_t progressMs);

}  // namespace app::details

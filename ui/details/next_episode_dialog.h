#pragma once
// The "Next Episode" dialog over the video: the series cover, name and
// year, the season badge, the next episode's number and title, an optional
// 10-second countdown with its bar, and "Cancel" / "Play Now" (highlighted
// first). Left and Right move the highlight, select acts on it, back
// cancels. The dialog closes its own route with "cancelled", "play_now" or
// "auto_played" and runs `onPlay` after "play_now" and "auto_played".
//
// The countdown's timer belongs to the dialog: it stops on every close and
// dies with the dialog. A dialog covered by another route when its countdown
// ends still starts the episode (the user let it run out); one already taken
// away starts nothing. A dialog shown without a countdown gets one when the
// episode comes to its end meanwhile (`startCountdown`). The dialog owns its
// focus nodes. GUI thread only.
#include <functional>

#include <QString>

#include "clock/clock.h"
#include "focus/key_event.h"
#include "records/xseries.h"
#include "view/view.h"

namespace toolkit {
class FocusNode;
class WindowContext;
}  // namespace toolkit

namespace app::details {

struct NextEpisodeDialogContent {
  QString cover;
  QString seriesName;
  QString seriesYear;
  QString seasonText;
  int64_t episodeNum = 0;
  QString episodeTitle;
  bool showCountdown = true;
};

class NextEpisodeDialog : public toolkit::View {
  Q_OBJECT
 public:
  static constexpr const char* kRouteName = "/next_episode_dialog";
  static constexpr int kCountdownSeconds = 10;

  NextEpisodeDialog(toolkit::WindowContext& context, NextEpisodeDialogContent content, std::function<void()> onPlay,
                    QWidget* parent = nullptr);
  ~NextEpisodeDialog() override;

  int remainingSeconds() const { return remaining_; }
  int highlighted() const { return highlighted_; }  // 0 Cancel, 1 Play Now
  bool countdownRunning() const { return countdown_.isActive(); }
  const NextEpisodeDialogContent& content() const { return content_; }
  // Closes with "cancelled" (the direct path closes an open dialog so).
  void dismiss();
  // Starts the 10-second countdown of a dialog shown without one; nothing
  // when it already counts down or has closed.
  void startCountdown();
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  toolkit::KeyResult onKey(const toolkit::KeyEvent& event);
  void close(const QString& result);
  void tick();

  toolkit::WindowContext& context_;
  NextEpisodeDialogContent content_;
  std::function<void()> on_play_;
  int remaining_ = kCountdownSeconds;
  int highlighted_ = 1;
  bool closed_ = false;
  toolkit::Timer countdown_;
  QImage cover_;
  toolkit::FocusNode* dialog_node_;
  QWidget* cancel_button_;
  QWidget* play_button_;
  toolkit::FocusNode* cancel_node_;
  toolkit::FocusNode* play_node_;
};

}  // namespace app::details

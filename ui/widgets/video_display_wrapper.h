#pragma once
// The home body while video plays. The video itself is drawn by the host
// below the transparent UI, so the wrapper draws nothing (its content, the
// subtitle display, is an empty box that fills the video area); its work is
// to keep the display awake while the player plays and to show the UI view
// when it comes.
//
// About 1 s after playback starts (or after creation, when it already
// plays) it takes the window's own keep-awake lock; when that fails it
// falls back to the host's lock, and tries both once more 3 s later. A
// pause or stop clears its belief that a lock is held; the releases are the
// channel client's. Disposed within the first second, it takes nothing.
// Borrows the window's channel client (none: it only draws nothing).
// GUI thread only.
#include <QWidget>

#include "clock/clock.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class NativeAppCommunication;

class SubtitleDisplay : public QWidget {
  Q_OBJECT
 public:
  SubtitleDisplay(toolkit::WindowContext& context, QWidget* parent);
  int repaintRequests() const { return repaints_; }

 private:
  int repaints_ = 0;
};

class VideoDisplayWrapper : public QWidget {
  Q_OBJECT
 public:
  explicit VideoDisplayWrapper(toolkit::WindowContext& context, QWidget* parent = nullptr);
  ~VideoDisplayWrapper() override;
  bool wakelockEnabled() const { return wakelock_enabled_; }
  SubtitleDisplay* subtitleDisplay() const { return subtitles_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void playingStateChanged();
  void enableWakelockIfPlaying();
  void retryLater();

  toolkit::WindowContext& context_;
  NativeAppCommunication* client_ = nullptr;
  SubtitleDisplay* subtitles_ = nullptr;
  bool wakelock_enabled_ = false;
  bool waiting_ = false;
  toolkit::Timer delay_;
  toolkit::Timer retry_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app

/*
 * Follows the player's playing flag and asks for a keep-awake lock in stages: a delay, a first
 * attempt, and one later retry. Two flags steer this: one says a lock is believed held, the other
 * that the delay is running. When playing stops, both are cleared and both timers cancelled.
 */
#include "widgets/video_display_wrapper.h"

#include "services/native_app_communication.h"
#include "services/subtitle_model.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

SubtitleDisplay::SubtitleDisplay(toolkit::WindowContext& context, QWidget* parent) : QWidget(parent) {
  setObjectName("SubtitleDisplay");
  // Mouse events pass through to whatever lies beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  context.service<SubtitleModel>().addListener(this, [this] {
    ++repaints_;
    update();
  });
}

VideoDisplayWrapper::VideoDisplayWrapper(toolkit::WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(context), client_(naCommModel(context)) {
  setObjectName("VideoDisplayWrapper");
  setAttribute(Qt::WA_TranslucentBackground);
  // Made before the client check, because resizeEvent uses it without a test.
  subtitles_ = new SubtitleDisplay(context, this);
  if (!client_) return;
  client_->isPlayingNotifier.addListener(this, [this] { playingStateChanged(); });
  // The listener hears only of changes, so playback that is already running is picked up here.
  if (client_->isPlayingNotifier.value()) enableWakelockIfPlaying();
  client_->showVexelView();
}

VideoDisplayWrapper::~VideoDisplayWrapper() { *alive_ = false; }

void VideoDisplayWrapper::resizeEvent(QResizeEvent*) { subtitles_->setGeometry(rect()); }

void VideoDisplayWrapper::playingStateChanged() {
  if (client_ && client_->isPlayingNotifier.value()) {
    enableWakelockIfPlaying();
  } else {
    wakelock_enabled_ = false;
    delay_.cancel();
    retry_.cancel();
    // The cancelled delay can no longer clear this flag; left set, it would block the attempt at
    // the next start.
    waiting_ = false;
  }
}

void VideoDisplayWrapper::enableWakelockIfPlaying() {
  // Several calls within the delay lead to one request, and none is made while a lock is believed
  // held.
  if (!client_ || !client_->isPlayingNotifier.value() || wakelock_enabled_ || waiting_) return;
  waiting_ = true;
  delay_ = context_.clock().start(toolkit::Millis(1000), [this] {
    waiting_ = false;
    if (!client_->isPlayingNotifier.value()) return;
    std::weak_ptr<bool> alive = alive_;
    client_->acquireScreenLock().then(
        this,
        [this](const bool& held) {
          // False is a refusal, not an error: it goes straight to the retry, while an error tries
          // the host's lock first.
          if (held) {
            wakelock_enabled_ = true;
            return;
          }
          retryLater();
        },
        [this, alive](const toolkit::FutureError& error) {
          logW(QStringLiteral("VLC: wake lock failed: ") + QString::fromStdString(error.message));
          // No keep-awake service of our own: the host's lock instead.
          client_->enableNativeWakelock().then(this, [this](const bool& held) {
            logI(QStringLiteral("Native wakelock fallback result: %1").arg(held ? "true" : "false"));
            if (held) wakelock_enabled_ = true;
            else retryLater();
          });
        });
  });
}

// Makes one more attempt after 3 s and does not arm itself again. If that fails too, nothing
// further is tried until the playing flag next changes to true.
void VideoDisplayWrapper::retryLater() {
  retry_ = context_.clock().start(toolkit::Millis(3000), [this] {
    // A lock may have been obtained during the wait, and then no second one is requested.
    if (wakelock_enabled_ || !client_) return;
    client_->acquireScreenLock().then(
        this,
        [this](const bool& held) {
          if (held) wakelock_enabled_ = true;
        },
        [this](const toolkit::FutureError&) {
          // Reached on an error only; a plain refusal in the retry ends the attempts.
          client_->enableNativeWakelock().then(this, [this](const bool& held) {
            logI(QStringLiteral("Native wakelock used as last resort: %1").arg(held ? "true" : "false"));
            if (held) wakelock_enabled_ = true;
          });
        });
  });
}

}  // namespace app

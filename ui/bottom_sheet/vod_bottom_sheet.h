#pragma once
// The movie and episode control sheet: a timeline (position, duration, the
// ranges the local proxy has cached) over a row of ten buttons and the
// title. Left/right on the timeline scrub with an accelerating repeat (a
// step at once, the next after 350 ms, then every 80 ms; steps double after
// 3 s held and quadruple after 7 s); one `seekTo` goes 400 ms after the last
// step, and polling pauses 7 s after it so the timeline keeps the target.
//
// Made by `BottomSheetFactory`; the shell owns it. It owns its timeline
// node (a fresh one per sheet, so a close cannot take it from a reopened
// sheet), its buttons and timers, and borrows the window's channel client
// and `SheetPlaybackPorts`. GUI thread only.
#include <array>
#include <map>
#include <optional>
#include <vector>

#include <QString>

#include "bottom_sheet/sheet_texts.h"
#include "clock/clock.h"
#include "ports/shell_views.h"

class QLabel;

namespace toolkit {
class WindowContext;
}

namespace app {

struct SheetPlaybackPorts;
class NativeAppCommunication;

namespace sheet {
class SheetControl;
class VodTimeline;
}  // namespace sheet

class VODBottomSheet : public SheetView {
  Q_OBJECT
 public:
  enum Button { menu, search, rewind, playPause, stop, forward, audio, subtitles, settings, nextEpisode, kButtons };
  static constexpr int kTimeline = -1;

  VODBottomSheet(toolkit::WindowContext& context, const SheetBuild& build, const QString& title);
  ~VODBottomSheet() override;

  toolkit::FocusNode* vodProgressNode() const override;

  // What the sheet shows (tests).
  int64_t positionMs() const { return position_; }
  int64_t durationMs() const { return duration_; }
  int64_t targetMs() const { return target_; }
  bool scrubbing() const { return scrubbing_; }
  bool settling() const { return settling_; }
  int selectedControl() const { return selected_; }
  const QString& cacheText() const { return cache_text_; }
  const std::vector<sheet::CachedSegment>& segments() const { return segments_; }
  int audioBadge() const;
  int subtitleBadge() const;
  // A pointer press on a button.
  void pressButton(Button button);

 private:
  NativeAppCommunication* comm() const;
  bool stopped() const;
  bool playing() const;
  bool canScrub() const;
  bool canStartPlayback() const;
  void resetCloseTimer();
  void close();

  // Reads position, duration and the cache report; `done` runs when the
  // read has ended (also when it was skipped or failed).
  void updateProgress(std::function<void()> done = {});
  void afterFirstPoll();
  void applyProgress(int64_t position, int64_t duration, const QString& cacheText,
                     std::vector<sheet::CachedSegment> segments);
  void handleScrub(int64_t deltaMs);
  void performSeek();
  void cancelScrubAndSeek(bool seekNow);
  void startScrubRepeat(int64_t step, int key);
  void onScrubRepeatTick();
  void stopScrubRepeat();
  void startSettling();
  void sendSeek(int64_t target, const QString& errorPrefix, const QString& hideReason);
  void seekToX(double x);
  int64_t targetForX(double x) const;

  toolkit::KeyResult onKey(const toolkit::KeyEvent& event);
  void select(int control);
  void runButton(Button button);
  void focusSelected();
  void nextEpisodeAction();
  void render();
  QString durationText(int64_t ms);

  toolkit::WindowContext& context_;
  SheetBuild build_;
  SheetPlaybackPorts& ports_;
  QString title_;

  toolkit::FocusScope* scope_ = nullptr;
  sheet::VodTimeline* timeline_ = nullptr;
  QWidget* timeline_gap_ = nullptr;
  std::array<sheet::SheetControl*, kButtons> buttons_{};
  QLabel* title_label_ = nullptr;

  int64_t position_ = 0;
  int64_t duration_ = 0;
  int64_t target_ = 0;
  QString cache_text_;
  std::vector<sheet::CachedSegment> segments_;
  bool seek_pending_ = false;
  bool scrubbing_ = false;
  bool dragging_ = false;
  bool settling_ = false;
  bool repeat_active_ = false;
  int64_t repeat_step_ = 0;
  int held_key_ = 0;
  toolkit::Millis hold_started_{0};
  int selected_ = kTimeline;

  toolkit::Timer poll_timer_;
  toolkit::Timer debounce_timer_;
  toolkit::Timer settle_timer_;
  toolkit::Timer repeat_timer_;
  std::map<int64_t, QString> duration_texts_;
};

}  // namespace app

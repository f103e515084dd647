/*
 * Builds the movie control sheet and turns keys, clicks and drags into seeks on the window's
 * playback client. A queued first poll fills position_ and duration_, after which a periodic poll
 * refreshes them through updateProgress and applyProgress. Key steps move only target_ and wait in
 * seek_pending_ for a debounce, while taps and drags seek without it; these paths all end in
 * sendSeek. While seek_pending_, scrubbing_, repeat_active_ or settling_ is set, polled values are
 * not applied, so the player's old position can't overwrite the user's choice.
 */
#include "bottom_sheet/vod_bottom_sheet.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QVBoxLayout>

#include "bottom_sheet/sheet_control.h"
#include "bottom_sheet/sheet_playback_ports.h"
#include "bottom_sheet/vod_timeline.h"
#include "dialogs/track_selection_dialog.h"
#include "ports/shell_screens.h"
#include "services/buffering_indicator_model.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "theme/fonts.h"
#include "theme/theme_colors.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "utils/value_conversions.h"
#include "window_context/window_context.h"

namespace app {

namespace {

constexpr toolkit::Millis kPoll{500};
// Must stay longer than kRepeatDelay and kRepeatInterval: each step of a held key restarts this
// wait, and at 400 ms against 350 and 80 the seek can't go out, and end the repeat, while the key
// is still down.
constexpr toolkit::Millis kDebounce{400};
constexpr toolkit::Millis kSettle{7000};
constexpr toolkit::Millis kRepeatDelay{350};
constexpr toolkit::Millis kRepeatInterval{80};
const QColor kBlue(0x21, 0x96, 0xf3);

struct ButtonLook {
  const char* label;
  char32_t icon;
};
// Indexed by Button, so the rows must keep the enum's order; the constructor also lays the buttons
// out in it. The play icon is only a start value, which render swaps with the pause icon.
constexpr ButtonLook kButtonLooks[VODBottomSheet::kButtons] = {
    {"VOD_Menus_Button", sheet::glyph::kMenu},        {"VOD_Search_Button", sheet::glyph::kSearch},
    {"VOD_RW_Button", sheet::glyph::kReplay},         {"VOD_PlayPause_Button", sheet::glyph::kPlay},
    {"VOD_Stop_Button", sheet::glyph::kStopCircle},   {"VOD_FF_Button", sheet::glyph::kForward30},
    {"VOD_Audio_Button", sheet::glyph::kAudiotrack},  {"VOD_Subtitle_Button", sheet::glyph::kSubtitles},
    {"VOD_Settings_Button", sheet::glyph::kSettings}, {"VOD_NextEp_Button", sheet::glyph::kSkipNext}};

ShellScreens* shellOf(toolkit::WindowContext& context) {
  return context.hasService<ShellScreensRef>() ? context.service<ShellScreensRef>().get() : nullptr;
}

QString errorText(const toolkit::FutureError& error) { return QString::fromStdString(error.message); }

}  // namespace

VODBottomSheet::VODBottomSheet(toolkit::WindowContext& context, const SheetBuild& build, const QString& title)
    : context_(context), build_(build), ports_(sheetPlaybackPorts(context)), title_(title) {
  setObjectName("VODBottomSheet");
  setProperty("ownHeight", true);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet("#VODBottomSheet { background: rgba(0, 0, 0, 215); }");
  setFixedHeight(165);
  scope_ = new toolkit::FocusScope(this, "VODBottomSheetScope");
  scope_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) { return onKey(event); });

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 6, 12, 6);
  column->setSpacing(4);
  timeline_ = new sheet::VodTimeline(this);
  // A tap names an absolute place, so a key scrub still waiting for its debounce is dropped rather
  // than sent. With no bar width or no duration a place on the bar has no time, and the tap is
  // ignored.
  timeline_->onTap = [this](double x) {
    resetCloseTimer();
    if (dragging_ || timeline_->barWidth() <= 0 || duration_ <= 0) return;
    cancelScrubAndSeek(false);
    seekToX(x);
  };
  timeline_->onDragStart = [this] {
    resetCloseTimer();
    if (timeline_->barWidth() <= 0 || duration_ <= 0) return;
    cancelScrubAndSeek(false);
    dragging_ = true;
    scrubbing_ = true;
    render();
  };
  timeline_->onDragUpdate = [this](double x) {
    resetCloseTimer();
    if (!dragging_) return;
    const int64_t target = targetForX(x);
    if (target == target_) return;
    target_ = target;
    render();
  };
  timeline_->onDragEnd = [this] {
    resetCloseTimer();
    if (!dragging_) return;
    // Drag updates change only target_, and the one seek goes out here. The flags are cleared and
    // position_ takes the target first: render then draws position_, which would otherwise jump
    // back to the place before the drag.
    dragging_ = false;
    scrubbing_ = false;
    position_ = target_;
    sendSeek(target_, "Error performing drag seek: ", "vod_drag_seek_error");
  };
  column->addWidget(timeline_);
  timeline_gap_ = new QWidget(this);
  timeline_gap_->setFixedHeight(25);
  column->addWidget(timeline_gap_);

  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  column->addLayout(row);
  auto* movie = new QLabel(this);
  movie->setFont(toolkit::iconFont(28));
  movie->setText(toolkit::iconText(sheet::glyph::kMovie));
  movie->setStyleSheet("color: white;");
  row->addWidget(movie);
  for (int i = 0; i < kButtons; ++i) {
    auto* button = new sheet::SheetControl(this, sheet::SheetControl::Kind::roundButton, kButtonLooks[i].label);
    button->setIcon(kButtonLooks[i].icon);
    const Button which = Button(i);
    button->onClick = [this, which] { pressButton(which); };
    buttons_[i] = button;
    row->addWidget(button);
  }
  auto* titles = new QVBoxLayout;
  auto* watching = new QLabel("Watching:", this);
  watching->setStyleSheet("color: #B0B0B0; font-size: 12px;");
  titles->addWidget(watching);
  title_label_ = new QLabel(this);
  title_label_->setObjectName("VODTitle");
  title_label_->setTextFormat(Qt::PlainText);
  title_label_->setStyleSheet("color: white; font-size: 15px; font-weight: bold;");
  title_label_->setText(title_);
  title_label_->setMinimumWidth(60);
  titles->addWidget(title_label_);
  row->addLayout(titles, 1);

  if (auto* c = comm()) {
    c->isPlayingNotifier.addListener(this, [this] { render(); });
    c->isStoppedNotifier.addListener(this, [this] { render(); });
  }
  render();

  QPointer<VODBottomSheet> self(this);
  // Queued so that the first poll runs from the event loop, after the constructor has returned.
  // Selection, focus and the periodic poll wait for its end in afterFirstPoll.
  QMetaObject::invokeMethod(
      this, [self] {
        if (self) self->updateProgress([self] {
          if (self) self->afterFirstPoll();
        });
      }, Qt::QueuedConnection);
}

// Runs once the first read has ended, also when it was skipped. Unless a pause opened the sheet,
// the focus goes on to the timeline if that can take it and stays on play/pause if not, for
// example with a stopped movie or an unknown duration.
void VODBottomSheet::afterFirstPoll() {
  target_ = position_;
  selected_ = playPause;
  render();
  QPointer<VODBottomSheet> self(this);
  auto* node = buttons_[playPause]->node();
  if (build_.openedDueToPause) {
    logI("[VOD BottomSheet] Opened due to pause - ensuring play/pause button gets focus");
    context_.clock().singleShot(toolkit::Millis(150), this, [self] {
      if (!self) return;
      auto* n = self->buttons_[playPause]->node();
      if (n->canRequestFocus()) {
        n->requestFocus();
        logI("[VOD BottomSheet] Focused on play/pause button due to pause action");
      } else {
        logI("[VOD BottomSheet] Could not focus on play/pause button - context not available");
      }
    });
  } else if (node->canRequestFocus()) {
    node->requestFocus();
  }
  poll_timer_ = context_.clock().startPeriodic(kPoll, [self] {
    if (self && !self->scrubbing_ && !self->repeat_active_) self->updateProgress();
  });
  // Keys work from any node of the sheet; the highlight follows the
  // selected control, not the focus.
  if (!build_.openedDueToPause && timeline_->node()->canRequestFocus()) timeline_->node()->requestFocus();
}

VODBottomSheet::~VODBottomSheet() = default;

toolkit::FocusNode* VODBottomSheet::vodProgressNode() const { return timeline_->node(); }

// Asked for on each call rather than kept, and may be null: stopped() then says true, while
// playing() and canScrub() say false.
NativeAppCommunication* VODBottomSheet::comm() const { return naCommModel(context_); }
bool VODBottomSheet::stopped() const { return !comm() || comm()->isStoppedNotifier.value(); }
bool VODBottomSheet::playing() const { return comm() && comm()->isPlayingNotifier.value(); }
bool VODBottomSheet::canScrub() const { return comm() && duration_ >= 1 && !stopped(); }
bool VODBottomSheet::canStartPlayback() const { return (comm() && !comm()->isStoppedNotifier.value()) || duration_ > 0; }

void VODBottomSheet::resetCloseTimer() {
  if (build_.resetCloseTimer) build_.resetCloseTimer();
}

void VODBottomSheet::close() {
  if (build_.close) build_.close();
}

int VODBottomSheet::audioBadge() const { return sheet::audioTrackCount(globals(context_).tracksInfo()); }
int VODBottomSheet::subtitleBadge() const { return sheet::subtitleTrackCount(globals(context_).tracksInfo()); }

QString VODBottomSheet::durationText(int64_t ms) {
  auto found = duration_texts_.find(ms);
  if (found != duration_texts_.end()) return found->second;
  const QString text = formatDuration(std::chrono::milliseconds(ms));
  duration_texts_.emplace(ms, text);
  return text;
}

void VODBottomSheet::render() {
  const bool hasDuration = duration_ >= 1;
  timeline_->setVisible(hasDuration);
  timeline_gap_->setVisible(!hasDuration);
  timeline_->node()->setCanRequestFocus(canScrub());
  const int64_t displayed = scrubbing_ ? target_ : position_;
  sheet::VodTimeline::Shown shown;
  shown.played = duration_ > 0 ? double(displayed) / double(duration_) : 0;
  shown.scrubbing = scrubbing_;
  shown.selected = selected_ == kTimeline;
  shown.segments = segments_;
  shown.cacheText = cache_text_;
  shown.positionText = durationText(displayed);
  shown.durationText = durationText(duration_);
  timeline_->show(shown);
  buttons_[stop]->setVisible(!stopped());
  buttons_[playPause]->setIcon(playing() ? sheet::glyph::kPause : sheet::glyph::kPlay);
  for (int i = 0; i < kButtons; ++i) {
    const bool selected = selected_ == i;
    buttons_[i]->setSelected(selected);
    buttons_[i]->setIconColors(selected ? kBlue : QColor(Qt::white), kBlue);
  }
  buttons_[audio]->setBadge(audioBadge());
  buttons_[subtitles]->setBadge(subtitleBadge());
}

// ------------------------------------------------------------ polling

void VODBottomSheet::updateProgress(std::function<void()> done) {
  auto finish = [done] {
    if (done) done();
  };
  // A skipped read still runs done; without that, afterFirstPoll would never start the periodic
  // poll when the sheet opens without a client.
  if (seek_pending_ || scrubbing_ || repeat_active_ || settling_ || !comm()) {
    finish();
    return;
  }
  QPointer<VODBottomSheet> self(this);
  // A failed read at whichever step clears all that is shown: with duration_ at 0 render hides the
  // timeline, and canScrub refuses until a later poll brings a duration.
  auto failed = [self, finish](const toolkit::FutureError& error) {
    logE("Error updating VOD progress: " + errorText(error));
    if (!self) return;
    self->position_ = self->duration_ = self->target_ = 0;
    self->cache_text_.clear();
    self->segments_.clear();
    self->render();
    finish();
  };
  // Position, duration and cache report are read one after the other, each from the callback of
  // the one before, and reach applyProgress together, so the sheet doesn't show a new position
  // beside an old duration. self is tested in each callback because the sheet may close between
  // the steps.
  comm()->getPosition().then(this, [self, failed, finish](const int64_t& position) {
    if (!self || !self->comm()) return;
    self->comm()->getDuration().then(self, [self, failed, finish, position](const int64_t& duration) {
      if (!self) return;
      Globals& g = globals(self->context_);
      // A catalogue movie on the proxy's own route has the core's id.
      std::optional<QString> mediaId = g.currentLocalProxyMediaId();
      if (!mediaId) mediaId = sheet::catalogueMediaIdFromUrl(g.currentUrl());
      if (!mediaId) {
        self->applyProgress(position, duration, QString(), {});
        finish();
        return;
      }
      self->ports_.cacheSnapshotFor(*mediaId)
          .then(
              self,
              [self, finish, position, duration](const std::optional<LocalProxyCacheSnapshot>& snapshot) {
                if (!self) return;
                QString text;
                std::vector<sheet::CachedSegment> segments;
                if (snapshot && snapshot->totalBytes && *snapshot->totalBytes >= 1) {
                  const int64_t cached = snapshot->totalCachedBytes();
                  const auto fraction = snapshot->totalCachedFraction();
                  // A share of the bytes is shown as the same share of the running time: 0.3 of
                  // 7,200,000 ms is 2,160,000 ms, shown as "Cached 36:00 (30%)". Without a
                  // duration or a fraction the text falls back to the byte count.
                  if (fraction && duration > 0) {
                    const int64_t cachedMs = std::llround(double(duration) * *fraction);
                    text = "Cached " + self->durationText(cachedMs) + " (" +
                           QString::number(std::clamp(*fraction * 100, 0.0, 100.0), 'f', 0) + "%)";
                  } else if (cached > 0) {
                    text = "Cached " + sheet::formatBytes(cached);
                  }
                  segments = sheet::cachedSegments(*snapshot);
                }
                self->applyProgress(position, duration, text, std::move(segments));
                finish();
              },
              failed);
    }, failed);
  }, failed);
}

void VODBottomSheet::applyProgress(int64_t position, int64_t duration, const QString& cacheText,
                                   std::vector<sheet::CachedSegment> segments) {
  // A reply that lands while the user scrubs must not move the target.
  if (seek_pending_ || scrubbing_ || repeat_active_ || settling_) return;
  if (position == position_ && duration == duration_ && cacheText == cache_text_ &&
      sheet::segmentsEqual(segments, segments_)) {
    return;
  }
  position_ = position;
  duration_ = duration;
  cache_text_ = cacheText;
  segments_ = std::move(segments);
  target_ = position_;
  render();
}

// ------------------------------------------------------------ scrubbing

void VODBottomSheet::handleScrub(int64_t deltaMs) {
  resetCloseTimer();
  if (duration_ <= 0) return;
  // The first step counts from position_, later ones from target_, so steps add up until the seek
  // goes out: three steps of 30 s from 60 s reach 150 s. The sum is clamped to the movie, so a 10
  // s step back at 5 s ends at 0.
  const int64_t base = scrubbing_ ? target_ : position_;
  const int64_t next = std::clamp<int64_t>(base + deltaMs, 0, duration_);
  // An equal target is still a scrub: after a cancelled step from 60 s, target_ remains at 90 s
  // and the next forward step reaches the same 90 s. The flag must be set there too, or render
  // would show position_.
  if (next == target_) {
    if (!scrubbing_ && deltaMs != 0) scrubbing_ = true;
  } else {
    scrubbing_ = true;
    target_ = next;
  }
  render();
  seek_pending_ = true;
  QPointer<VODBottomSheet> self(this);
  debounce_timer_ = context_.clock().start(kDebounce, [self] {
    if (self) self->performSeek();
  });
}

void VODBottomSheet::performSeek() {
  stopScrubRepeat();
  if (!seek_pending_) {
    if (scrubbing_) {
      scrubbing_ = false;
      render();
    }
    debounce_timer_.cancel();
    return;
  }
  const int64_t target = target_;
  // The flags go down before sendSeek, because a refused seek calls updateProgress, which skips
  // its read while either is set.
  seek_pending_ = false;
  scrubbing_ = false;
  position_ = target_ = target;
  sendSeek(target, "Error performing seek: ", "vod_seek_error");
  debounce_timer_.cancel();
}

// When the wait ends the flag is cleared before the poll, which would be skipped otherwise.
// Polling here shows the player's own position without waiting for the next periodic tick.
void VODBottomSheet::startSettling() {
  settling_ = true;
  QPointer<VODBottomSheet> self(this);
  settle_timer_ = context_.clock().start(kSettle, [self] {
    if (!self) return;
    self->settling_ = false;
    self->updateProgress();
  });
}

// Common end of key, tap and drag seeks; callers have already put the target into position_.
// Settling starts before the call, so no poll can bring back the old position meanwhile. A refused
// seek undoes the settling and polls at once, which puts the player's real position back on the
// timeline.
void VODBottomSheet::sendSeek(int64_t target, const QString& errorPrefix, const QString& hideReason) {
  const bool wasPlaying = playing();
  startSettling();
  render();
  auto* c = comm();
  const bool sent = c && c->seekTo(target);
  if (sent) {
    // A seek always leaves the movie playing.
    if (!wasPlaying) c->play();
    return;
  }
  logE(errorPrefix + (c ? QStringLiteral("the player refused the seek") : QStringLiteral("no player")));
  settling_ = false;
  settle_timer_.cancel();
  if (context_.hasService<BufferingIndicatorModel>()) context_.service<BufferingIndicatorModel>().hide(hideReason);
  updateProgress();
}

// Maps a place on the bar to a time, with places outside it held to its ends: x = 200 on a bar of
// 800 gives a quarter of the movie, 1,800,000 ms of 7,200,000.
int64_t VODBottomSheet::targetForX(double x) const {
  const double width = timeline_->barWidth();
  if (width <= 0) return 0;
  return std::llround(double(duration_) * std::clamp(x, 0.0, width) / width);
}

void VODBottomSheet::seekToX(double x) {
  const int64_t target = targetForX(x);
  position_ = target_ = target;
  sendSeek(target, "Error performing tap seek: ", "vod_tap_seek_error");
}

// With seekNow a pending target is sent at once instead of after the debounce; without it the
// target is dropped and the timeline falls back to position_. target_ itself isn't reset, which
// handleScrub allows for.
void VODBottomSheet::cancelScrubAndSeek(bool seekNow) {
  stopScrubRepeat();
  debounce_timer_.cancel();
  if (seekNow && seek_pending_) {
    performSeek();
  } else if (scrubbing_ || seek_pending_) {
    scrubbing_ = false;
    seek_pending_ = false;
    render();
  }
}

// Takes the first step at once, so a short press moves one step, and remembers the key so that
// onKey ends the repeat only on the release of that same key. Calls during a running repeat are
// ignored, so hold_started_ keeps the time of the first press.
void VODBottomSheet::startScrubRepeat(int64_t step, int key) {
  resetCloseTimer();
  if (repeat_active_) return;
  repeat_active_ = true;
  repeat_step_ = step;
  held_key_ = key;
  hold_started_ = context_.clock().now();
  handleScrub(step);
  QPointer<VODBottomSheet> self(this);
  repeat_timer_ = context_.clock().start(kRepeatDelay, [self] {
    if (self) self->onScrubRepeatTick();
  });
}

void VODBottomSheet::onScrubRepeatTick() {
  resetCloseTimer();
  if (!repeat_active_) {
    stopScrubRepeat();
    return;
  }
  // Whole seconds, rounded down: 2,999 ms still counts as 2 and keeps the single step, 3,000 ms
  // doubles it. A 10 s step held for 8 s therefore moves 40 s a tick.
  const int64_t held = (context_.clock().now() - hold_started_).count() / 1000;
  const int multiplier = held < 3 ? 1 : held < 7 ? 2 : 4;
  handleScrub(multiplier * repeat_step_);
  QPointer<VODBottomSheet> self(this);
  repeat_timer_ = context_.clock().start(kRepeatInterval, [self] {
    if (self) self->onScrubRepeatTick();
  });
}

// Ends only the repeating. seek_pending_, target_ and the debounce stay as they are, so after a
// key release the seek still goes out.
void VODBottomSheet::stopScrubRepeat() {
  repeat_timer_.cancel();
  repeat_active_ = false;
  repeat_step_ = 0;
  held_key_ = 0;
}

// ------------------------------------------------------------ keys

void VODBottomSheet::focusSelected() {
  if (selected_ == kTimeline) {
    timeline_->node()->requestFocus();
  } else if (buttons_[selected_]->node()->canRequestFocus()) {
    buttons_[selected_]->node()->requestFocus();
  }
  render();
}

// The checks run in order. Space and the media keys act whatever is selected; then, outside a
// running repeat, the selected control decides; then back; and last the release that ends a hold.
// Arrows are reported as handled even when they do nothing, while other unused keys are returned
// as ignored.
toolkit::KeyResult VODBottomSheet::onKey(const toolkit::KeyEvent& event) {
  using toolkit::KeyPhase;
  using toolkit::KeyResult;
  resetCloseTimer();
  const bool down = event.phase == KeyPhase::Down;
  const bool arrow = toolkit::isArrowKey(event.key);
  if (down && event.key == Qt::Key_Space) {
    auto* c = comm();
    if (!c) return KeyResult::Handled;
    if (stopped()) {
      c->play();
      close();
    } else if (playing()) {
      c->playPause();
    } else {
      c->playPause();
      close();
    }
    return KeyResult::Handled;
  }
  if (down && (event.key == Qt::Key_AudioForward || event.key == Qt::Key_AudioRewind)) {
    const bool forward = event.key == Qt::Key_AudioForward;
    logI(forward ? "[VOD BottomSheet] Android TV Fast Forward key detected"
                 : "[VOD BottomSheet] Android TV Rewind key detected");
    // The pending step is dropped first, so quick presses don't add up: two from 60 s still give
    // 90 s.
    cancelScrubAndSeek(false);
    handleScrub(forward ? 30000 : -30000);
    return KeyResult::Handled;
  }
  const bool select = toolkit::isSelectKeyEvent(event);
  if (down && !repeat_active_) {
    if (selected_ == kTimeline && (event.key == Qt::Key_Left || event.key == Qt::Key_Right)) {
      startScrubRepeat(event.key == Qt::Key_Left ? -10000 : 10000, event.key);
      return KeyResult::Handled;
    }
    if (select && selected_ == rewind) {
      startScrubRepeat(-15000, event.key);
      return KeyResult::Handled;
    }
    if (select && selected_ == forward) {
      startScrubRepeat(30000, event.key);
      return KeyResult::Handled;
    }
    if (selected_ >= 0) {
      switch (event.key) {
        case Qt::Key_Left:
          if (selected_ == 0) return KeyResult::Handled;
          cancelScrubAndSeek(true);
          // render hides stop while the movie is stopped, so the step from forward (5) goes to
          // playPause (3) and not to 4; Key_Right mirrors this.
          selected_ = selected_ == forward && stopped() ? playPause : selected_ - 1;
          focusSelected();
          return KeyResult::Handled;
        case Qt::Key_Right:
          if (selected_ == kButtons - 1) return KeyResult::Handled;
          cancelScrubAndSeek(true);
          selected_ = selected_ == playPause && stopped() ? forward : selected_ + 1;
          focusSelected();
          return KeyResult::Handled;
        case Qt::Key_Up:
          cancelScrubAndSeek(true);
          if (canScrub()) {
            selected_ = kTimeline;
            focusSelected();
          } else {
            showToastShort(&context_, "Scrubbing unavailable until video loads");
          }
          return KeyResult::Handled;
        default: break;
      }
      if (select) {
        // The pending seek goes to the player before the button's action, so a pause or stop
        // applies after the jump.
        cancelScrubAndSeek(true);
        runButton(Button(selected_));
        return KeyResult::Handled;
      }
      if (arrow) return KeyResult::Handled;
    } else {
      if (event.key == Qt::Key_Down) {
        cancelScrubAndSeek(true);
        selected_ = playPause;
        focusSelected();
        return KeyResult::Handled;
      }
      if (select) {
        cancelScrubAndSeek(true);
        if (canStartPlayback()) {
          if (stopped()) comm()->play();
          else comm()->playPause();
        } else {
          showToastShort(&context_, "Video not ready yet");
        }
        selected_ = playPause;
        focusSelected();
        return KeyResult::Handled;
      }
      if (event.key == Qt::Key_Up) return KeyResult::Handled;
    }
  }
  if (down && !repeat_active_ && toolkit::isBackKey(event.key)) {
    cancelScrubAndSeek(false);
    close();
    return KeyResult::Handled;
  }
  if (event.phase == KeyPhase::Up && repeat_active_ && event.key == held_key_) {
    if (event.key == Qt::Key_Left || event.key == Qt::Key_Right) {
      stopScrubRepeat();
    } else if ((repeat_step_ < 0 && selected_ == rewind) || (repeat_step_ > 0 && selected_ == forward)) {
      stopScrubRepeat();
    }
    return KeyResult::Handled;
  }
  return arrow ? KeyResult::Handled : KeyResult::Ignored;
}

void VODBottomSheet::runButton(Button button) {
  auto* c = comm();
  switch (button) {
    case playPause:
      if (stopped()) {
        if (canStartPlayback()) {
          if (c) c->play();
        } else {
          showToastShort(&context_, "Video not ready yet");
        }
      } else if (c) {
        c->playPause();
      }
      return;
    case stop:
      if (c) c->stop();
      return;
    case rewind: handleScrub(-15000); return;
    case forward: handleScrub(30000); return;
    case audio: openAudioSelectionDialog(context_); return;
    case subtitles: openCCSelectionDialog(context_); return;
    case menu:
    case settings: {
      const bool left = button == menu;
      // close may destroy the sheet, so the window is kept in a local and owns the delayed call;
      // nothing after close touches a member.
      toolkit::WindowContext* window = &context_;
      close();
      window->clock().singleShot(toolkit::Millis(100), window, [window, left] {
        if (auto* primary = window->focus().primaryFocus()) primary->unfocus();
        if (auto* shell = shellOf(*window)) {
          if (left) shell->handleLeftArrow();
          else shell->handleRightArrow();
        }
      });
      return;
    }
    case search: {
      toolkit::WindowContext* window = &context_;
      close();
      if (auto* shell = shellOf(*window)) shell->openSearchList();
      return;
    }
    case nextEpisode: nextEpisodeAction(); return;
    case kButtons: return;
  }
}

void VODBottomSheet::nextEpisodeAction() {
  cancelScrubAndSeek(true);
  // Copied before close, as the sheet and with it the reference to the ports may be gone
  // afterwards. With an empty function the button only closes the sheet.
  auto next = ports_.showNextEpisode;
  close();
  if (next) next();
}

// A click on rewind or forward steps from position_ each time, so three quick clicks on forward
// from 60 s seek to 90 s, where three quick select presses reach 150 s. Other buttons send a
// pending seek before they act.
void VODBottomSheet::pressButton(Button button) {
  resetCloseTimer();
  switch (button) {
    case rewind:
      cancelScrubAndSeek(false);
      handleScrub(-15000);
      return;
    case forward:
      cancelScrubAndSeek(false);
      handleScrub(30000);
      return;
    default:
      cancelScrubAndSeek(true);
      runButton(button);
  }
}

}  // namespace app

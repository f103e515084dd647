// The live sheet's top section: the transport buttons, the channel's logo,
// name and programme on air, the timeshift badge and the archive scrubber.
#include <optional>

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "bottom_sheet/live_tv_bottom_sheet.h"
#include "bottom_sheet/sheet_control.h"
#include "bottom_sheet/sheet_elided_label.h"
#include "bottom_sheet/sheet_playback_ports.h"
#include "bottom_sheet/timeshift_slider.h"
#include "ports/shell_screens.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "widgets/cached_image.h"
#include "window_context/window_context.h"

namespace app {

namespace {
// Each pair holds the resting and the active colour of one button. The red pair marks the live
// button outside timeshift, the orange pair the history button during it.
const QColor kRed(0xf4, 0x43, 0x36);
const QColor kLightRed(0xe5, 0x73, 0x73);
const QColor kOrange(0xff, 0x98, 0x00);
const QColor kLightOrange(0xff, 0xb7, 0x4d);

// Future errors carry a std::string; fromStdString reads it as UTF-8, so a message can go straight
// into a log line or toast.
QString errorText(const toolkit::FutureError& error) { return QString::fromStdString(error.message); }
}  // namespace

// Creates the widgets once and leaves them without channel data; refreshTransport and refreshInfo
// fill them in and decide what is visible. Both dereference these members without null checks, so
// this has to run before either of them.
void LiveTVBottomSheet::buildTop() {
  auto* column = new QVBoxLayout(top_);
  column->setContentsMargins(8, 6, 8, 6);
  column->setSpacing(4);
  plex_chip_ = new QLabel(top_);
  plex_chip_->setObjectName("PlexSourceChip");
  plex_chip_->setStyleSheet(
      "color: #FF9800; font-size: 12px; font-weight: 600; background: rgba(0,0,0,140); border: 1px solid #FF9800;"
      " border-radius: 6px; padding: 3px 8px;");
  // Plain text keeps Qt from detecting markup in the label, so a name containing angle brackets is
  // shown as written. The other QLabels that take outside text below are set the same way.
  plex_chip_->setTextFormat(Qt::PlainText);
  column->addWidget(plex_chip_, 0, Qt::AlignLeft);

  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  column->addLayout(row);
  transport_row_ = new QHBoxLayout;
  transport_row_->setSpacing(0);
  row->addLayout(transport_row_);
  // The array order is the left-to-right order on screen. transportKey spells out the same order
  // in its Left and Right cases, so moving an entry here means changing both of those switches
  // too.
  const std::pair<Transport, const char*> controls[] = {
      {Transport::menu, "LiveTV_MenuButton"},           {Transport::rewind, "LiveTV_RewindButton"},
      {Transport::playPause, "LiveTV_PlayPauseButton"}, {Transport::stop, "LiveTV_StopButton"},
      {Transport::fastForward, "LiveTV_FastForwardButton"}, {Transport::live, "LiveTV_LiveIcon"},
      {Transport::history, "LiveTV_HistoryIcon"}};
  for (const auto& [control, label] : controls) {
    auto* button = new sheet::SheetControl(top_, sheet::SheetControl::Kind::roundButton, label);
    // A structured binding cannot be captured by a lambda before C++20, hence the plain copy. It
    // also gives each button's handlers their own value instead of a reference into this
    // function's local array.
    const Transport which = control;
    button->node()->setOnKey([this, which](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
      return transportKey(which, event);
    });
    // A click and the select key both end in runTransport, so an action needs changing in one
    // place only.
    button->onClick = [this, which] { runTransport(which); };
    transport_row_->addWidget(button);
    transport_[control] = button;
  }
  row->addSpacing(8);

  auto* logo = new QWidget(top_);
  // No member points to this widget. refreshInfo finds it by this object name and fills its
  // layout, so the name and the layout installed here must both stay.
  logo->setObjectName("LiveTVChannelLogo");
  logo->setFixedSize(70, 70);
  new QVBoxLayout(logo);
  logo->layout()->setContentsMargins(0, 0, 0, 0);
  row->addWidget(logo);
  row->addSpacing(12);

  auto* info = new QVBoxLayout;
  info->setSpacing(2);
  row->addLayout(info, 1);
  name_ = new sheet::SheetElidedLabel(top_);
  name_->setObjectName("LiveTVChannelName");
  name_->setStyleSheet("color: white; font-size: 17px; font-weight: bold;");
  info->addWidget(name_);
  programme_ = new QLabel(top_);
  programme_->setObjectName("LiveTVProgramme");
  programme_->setTextFormat(Qt::PlainText);
  programme_->setWordWrap(true);
  // Together with word wrap this caps the height, so a long title cannot push the badge and the
  // scrubber down.
  programme_->setMaximumHeight(36);
  programme_->setStyleSheet("color: white; font-size: 13px;");
  info->addWidget(programme_);
  badge_ = new QLabel(top_);
  badge_->setObjectName("LiveTVTimeshiftBadge");
  badge_->setTextFormat(Qt::PlainText);
  badge_->setStyleSheet(
      "color: white; font-weight: bold; font-size: 11px; background: rgba(255,152,0,204); border-radius: 4px;"
      " padding: 2px 6px;");
  info->addWidget(badge_, 0, Qt::AlignLeft);

  scrubber_block_ = new QWidget(top_);
  auto* block = new QVBoxLayout(scrubber_block_);
  block->setContentsMargins(0, 8, 0, 0);
  block->setSpacing(0);
  auto* labels = new QHBoxLayout;
  // Index 0 sits left, 1 in the centre and 2 right; refreshInfo writes the archive's age, the mode
  // and LIVE into them in that order.
  for (int i = 0; i < 3; ++i) {
    scrubber_labels_[i] = new QLabel(scrubber_block_);
    scrubber_labels_[i]->setTextFormat(Qt::PlainText);
    labels->addWidget(scrubber_labels_[i], 0, i == 0 ? Qt::AlignLeft : i == 1 ? Qt::AlignHCenter : Qt::AlignRight);
  }
  block->addLayout(labels);
  slider_ = new sheet::TimeshiftSlider(scrubber_block_);
  slider_->node()->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) { return scrubberKey(event); });
  // Dragging bypasses the key path's pending target. The window is computed at release time, so
  // the fraction is measured against the present clock, and the archive is checked again because
  // the channel may have changed since the slider was shown.
  slider_->onRelease = [this](double fraction) {
    if (!channel_ || !hasArchive()) return;
    scrubToPosition(sheet::archiveWindow(context_.clock().epochMillis() / 1000, channel_->tvArchiveDuration), fraction);
  };
  block->addWidget(slider_);
  position_line_ = new QLabel(scrubber_block_);
  position_line_->setObjectName("LiveTVTimeshiftPosition");
  position_line_->setTextFormat(Qt::PlainText);
  position_line_->setStyleSheet("color: #FF9800; font-weight: bold; font-size: 11px;");
  block->addWidget(position_line_, 0, Qt::AlignHCenter);
  playback_programme_ = new QLabel(scrubber_block_);
  playback_programme_->setTextFormat(Qt::PlainText);
  playback_programme_->setStyleSheet("color: #2196F3; font-size: 11px;");
  block->addWidget(playback_programme_, 0, Qt::AlignHCenter);
  info->addWidget(scrubber_block_);
  info->addStretch();
}

// Menu and play are there for every channel, stop needs something that is not stopped, and the
// other four need an archive. A stopped channel without an archive therefore shows just two
// buttons: menu and play.
bool LiveTVBottomSheet::transportShown(Transport control) const {
  switch (control) {
    case Transport::menu:
    case Transport::playPause: return true;
    case Transport::stop: return !isStopped();
    default: return hasArchive();
  }
}

// Returns null for a hidden button as well as an unknown one, so callers can focus the result
// without a further visibility check. isVisible also looks at the parents, so nothing is returned
// while the sheet itself is hidden.
sheet::SheetControl* LiveTVBottomSheet::transportControl(Transport control) const {
  auto found = transport_.find(control);
  return found == transport_.end() || !found->second->isVisible() ? nullptr : found->second;
}

// Asks the rule in transportShown rather than the widgets, so the answer is right even before
// refreshTransport has run or while the sheet is hidden.
QStringList LiveTVBottomSheet::transportControls() const {
  QStringList out;
  if (!channel_) return out;
  for (const auto& [control, button] : transport_) {
    if (transportShown(control)) out << button->node()->debugLabel();
  }
  return out;
}

// Recomputes every button from the current playback state, so it can be called at any time and in
// any number. Without a channel all the buttons are hidden, but their icons and colours are still
// set.
void LiveTVBottomSheet::refreshTransport() {
  const bool timeshift = ports_.isInTimeshiftMode();
  const auto& theme = context_.theme().colors();
  for (auto& [control, button] : transport_) {
    button->setVisible(channel_ && transportShown(control));
    QColor normal = Qt::white;
    // The two defaults hold for each case that does not override them: white at rest, the theme's
    // primary colour when focused or hovered.
    QColor active = theme.primaryColor;
    switch (control) {
      case Transport::menu:
        button->setIcon(sheet::glyph::kMenu);
        button->setTooltipText("Open Menu");
        normal = theme.textColor;
        break;
      case Transport::rewind:
        button->setIcon(sheet::glyph::kReplay30);
        button->setTooltipText("Rewind 30s");
        break;
      case Transport::playPause:
        button->setIcon(isPlaying() ? sheet::glyph::kPauseCircle : sheet::glyph::kPlayCircle);
        button->setTooltipText(isPlaying() ? "Pause" : "Play");
        break;
      case Transport::stop:
        button->setIcon(sheet::glyph::kStopCircle);
        button->setTooltipText("Stop");
        break;
      case Transport::fastForward:
        button->setIcon(sheet::glyph::kForward30);
        button->setTooltipText("Fast Forward 30s");
        break;
      case Transport::live:
        button->setIcon(sheet::glyph::kLiveTv);
        button->setTooltipText(timeshift ? "Go Live" : "Live TV");
        // Live and history trade the highlight: at the live edge the live button is red and
        // history is white, in timeshift live is white and history is orange.
        if (!timeshift) {
          normal = kRed;
          active = kLightRed;
        }
        break;
      case Transport::history:
        button->setIcon(sheet::glyph::kHistory);
        button->setTooltipText(QString("Program History (%1 days)").arg(channel_ ? channel_->tvArchiveDuration : 0));
        if (timeshift) {
          normal = kOrange;
          active = kLightOrange;
        }
        break;
    }
    button->setIconColors(normal, active);
  }
}

// Brings the texts, logo and scrubber in line with the current channel and playback state. The two
// programme texts come from futures and may arrive after this returns; everything else is set at
// once.
void LiveTVBottomSheet::refreshInfo() {
  if (!channel_) return;
  const catalog::XChannel& channel = *channel_;
  const QList<catalog::XChannelHistory> history = ports_.channelHistory();
  plex_chip_->setVisible(sheet::isPlexChannel(channel));
  // isVisibleTo asks whether the chip would show if top_ were shown, so the label is resolved even
  // when the sheet is not on screen yet. isVisible would be false then and leave the old text.
  if (plex_chip_->isVisibleTo(top_)) {
    plex_chip_->setText(sheet::resolvePlexSourceLabel(history, channel, globals(context_).currentProviderName()));
  }
  // The url property remembers which logo is loaded. A refresh with the same address skips the
  // rebuild, so the image is not torn down and created again each time.
  if (auto* logo = top_->findChild<QWidget*>("LiveTVChannelLogo"); logo && logo->property("url") != channel.streamIcon) {
    logo->setProperty("url", channel.streamIcon);
    // Deleting a layout item does not delete the widget it holds, so both are deleted. An empty
    // icon address then leaves the box blank but keeps its 70 by 70 space.
    while (QLayoutItem* item = logo->layout()->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    if (!channel.streamIcon.isEmpty()) logo->layout()->addWidget(getCachedImage(context_, channel.streamIcon, 70, 70, {}, logo));
  }
  name_->setFullText(channel.name);
  name_->setToolTip(channel.name);
  const bool timeshift = ports_.isInTimeshiftMode();
  const QString position = ports_.timeshiftPositionString();
  // Timeshift can be on while the position still reads LIVE; a badge saying so would contradict
  // itself, so it is hidden.
  badge_->setVisible(timeshift && position != "LIVE");
  badge_->setText("TIMESHIFT: " + position);
  // In timeshift the programme on air now is not the one being watched, and without a guide id
  // there is nothing to look up. Both cases clear the line instead of fetching.
  if (timeshift || channel.epgChannelId.isEmpty()) {
    programme_->clear();
    programme_->hide();
  } else {
    fetchProgramme();
  }
  scrubber_block_->setVisible(hasArchive());
  // Everything from here on belongs to the scrubber, which was just hidden for a channel without
  // an archive.
  if (!hasArchive()) return;
  scrubber_labels_[0]->setText(QString("-%1d").arg(channel.tvArchiveDuration));
  scrubber_labels_[0]->setStyleSheet("color: grey; font-size: 10px;");
  scrubber_labels_[1]->setText(timeshift ? "TIMESHIFT" : "ARCHIVE AVAILABLE");
  scrubber_labels_[1]->setStyleSheet(timeshift ? "color: #FF9800; font-weight: bold; font-size: 10px;"
                                               : "color: grey; font-weight: bold; font-size: 10px;");
  scrubber_labels_[2]->setText("LIVE");
  scrubber_labels_[2]->setStyleSheet("color: #F44336; font-weight: bold; font-size: 10px;");
  scrub_window_ = sheet::archiveWindow(context_.clock().epochMillis() / 1000, channel.tvArchiveDuration);
  const auto t = ports_.timeshiftTime();
  slider_->setTimeshift(timeshift);
  // A target still being moved by keys wins over the real position. Otherwise a refresh during the
  // 400 ms wait would pull the thumb back to where playback still is.
  slider_->setFraction(scrub_target_.value_or(sheet::scrubFraction(scrub_window_, timeshift, t)));
  const bool positioned = timeshift && t.has_value();
  position_line_->setVisible(positioned);
  position_line_->setText("Position: " + position);
  if (!positioned) {
    // Raising the counter here makes a reply still under way fail its check, so it cannot bring
    // back a line that was just hidden.
    ++playback_programme_request_;
    playback_programme_->clear();
    playback_programme_->hide();
    return;
  }
  // The last text stays until the new one arrives, so a refresh does not
  // make the line blink.
  const uint64_t request = ++playback_programme_request_;
  QPointer<LiveTVBottomSheet> self(this);
  ports_.currentProgramInfo(channel).then(this, [self, request](const QString& playing) {
    // Replies may come out of order. If request 4 is answered after request 5 was sent, 4 no
    // longer equals the counter and the older text is dropped.
    if (!self || request != self->playback_programme_request_) return;
    self->playback_programme_->setText(playing);
    self->playback_programme_->setVisible(!playing.isEmpty());
  });
}

// Looks up the programme at the present second and shows its title. The line is hidden when the
// lookup finds nothing or the title is empty. Callers must have a channel, since it is
// dereferenced unchecked.
void LiveTVBottomSheet::fetchProgramme() {
  const uint64_t request = ++programme_request_;
  QPointer<LiveTVBottomSheet> self(this);
  ports_.programAt(*channel_, context_.clock().epochMillis() / 1000)
      .then(this, [self, request](const std::optional<catalog::EpgProg>& programme) {
        // Only the newest request may write the label, so a slow answer for an earlier channel
        // cannot replace the current one.
        if (!self || request != self->programme_request_) return;
        const bool shown = programme && !programme->t.isEmpty();
        self->programme_->setText(shown ? programme->t : QString());
        self->programme_->setVisible(shown);
      });
}

QString LiveTVBottomSheet::programmeText() const { return programme_->isVisibleTo(top_) ? programme_->text() : QString(); }
// A hidden scrubber block also yields an empty string, because isVisibleTo takes into account each
// parent between the label and top_.
QString LiveTVBottomSheet::playbackProgrammeText() const {
  return playback_programme_->isVisibleTo(top_) ? playback_programme_->text() : QString();
}
QString LiveTVBottomSheet::shownChannelName() const { return name_->text(); }
int LiveTVBottomSheet::channelNameWidth() const { return name_->width(); }

QString LiveTVBottomSheet::plexChipText() const { return plex_chip_->isVisibleTo(top_) ? plex_chip_->text() : QString(); }
double LiveTVBottomSheet::scrubberFraction() const { return slider_->fraction(); }

// ------------------------------------------------------------ transport keys

void LiveTVBottomSheet::focusTransport(Transport control) {
  if (auto* button = transportControl(control)) {
    button->node()->requestFocus();
    updateSelection(-1, "none");
  }
}

// Moves focus along the row by explicit rules that skip hidden buttons, then handles back and
// select. Handled keeps the key here; Ignored lets it travel on to other handlers.
toolkit::KeyResult LiveTVBottomSheet::transportKey(Transport control, const toolkit::KeyEvent& event) {
  using toolkit::KeyResult;
  if (event.phase != toolkit::KeyPhase::Down) return KeyResult::Ignored;
  resetCloseTimer();
  // These two flags decide which neighbours exist. With an archive and a running stream the row is
  // menu, rewind, play, stop, forward, live, history; when stopped, Left from forward goes to play
  // instead of stop.
  const bool archive = hasArchive();
  const bool stopped = isStopped();
  auto move = [this](Transport to) {
    focusTransport(to);
    return KeyResult::Handled;
  };
  switch (event.key) {
    case Qt::Key_Left:
      switch (control) {
        // Menu is the left end, and the key is passed on rather than swallowed as it is at the
        // right end.
        case Transport::menu: return KeyResult::Ignored;
        case Transport::rewind: return move(Transport::menu);
        case Transport::playPause: return move(archive ? Transport::rewind : Transport::menu);
        case Transport::stop: return move(Transport::playPause);
        case Transport::fastForward: return move(stopped ? Transport::playPause : Transport::stop);
        case Transport::live: return move(Transport::fastForward);
        case Transport::history: return move(Transport::live);
      }
      break;
    case Qt::Key_Right:
      switch (control) {
        case Transport::menu: return move(archive ? Transport::rewind : Transport::playPause);
        case Transport::rewind: return move(Transport::playPause);
        case Transport::playPause:
          if (!stopped) return move(Transport::stop);
          // Stopped and without an archive, play is the last button. Reporting the key as handled
          // holds the focus there.
          return archive ? move(Transport::fastForward) : KeyResult::Handled;
        case Transport::stop: return archive ? move(Transport::fastForward) : KeyResult::Handled;
        case Transport::fastForward: return move(Transport::live);
        case Transport::live: return move(Transport::history);
        case Transport::history: return KeyResult::Handled;
      }
      break;
    case Qt::Key_Down: {
      sheet::SheetControl* first = historyCard(0);
      // Prefers the first history card, then the placeholder if it is visible. With neither, the
      // key is passed on.
      toolkit::FocusNode* target = first ? first->node()
                                   : history_placeholder_ && history_placeholder_->isVisible() ? history_placeholder_->node()
                                                                                               : nullptr;
      if (!target) return KeyResult::Ignored;
      target->requestFocus();
      updateSelection(0, "history");
      return KeyResult::Handled;
    }
    case Qt::Key_Up:
      // The scrubber is entered from the history button alone. From any other button Up is
      // consumed without effect.
      if (control == Transport::history && slider_->node()->canRequestFocus()) {
        slider_->node()->requestFocus();
        updateSelection(-1, "none");
      }
      return KeyResult::Handled;
    default: break;
  }
  if (toolkit::isBackKey(event.key)) {
    close();
    return KeyResult::Handled;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    runTransport(control);
    return KeyResult::Handled;
  }
  return KeyResult::Ignored;
}

// Carries out a button's action for both keys and clicks. The three timeshift actions share
// runTimeshiftStep, which reports the result and refreshes the sheet.
void LiveTVBottomSheet::runTransport(Transport control) {
  if (!channel_) return;
  // The lambdas below take this copy and a pointer to the ports rather than the sheet, so a
  // channel change before they run cannot alter what they act on.
  const catalog::XChannel channel = *channel_;
  toolkit::WindowContext* window = &context_;
  SheetPlaybackPorts* ports = &ports_;
  switch (control) {
    case Transport::menu: {
      // The sheet closes first and the shell is called 100 ms later. The timer belongs to the
      // window and captures only the window, so it does not need the sheet to be alive. Dropping
      // the primary focus first means no widget still holds it when the shell takes the left
      // arrow.
      close();
      window->clock().singleShot(toolkit::Millis(100), window, [window] {
        if (auto* primary = window->focus().primaryFocus()) primary->unfocus();
        if (window->hasService<ShellScreensRef>()) {
          if (ShellScreens* shell = window->service<ShellScreensRef>().get()) shell->handleLeftArrow();
        }
      });
      return;
    }
    case Transport::rewind:
      runTimeshiftStep("Rewind", [ports, channel] { return ports->rewindTimeshift(30, channel); },
                       [ports] { return "Rewound 30s (" + ports->timeshiftPositionString() + ")"; });
      return;
    case Transport::fastForward:
      runTimeshiftStep("Fast forward", [ports, channel] { return ports->fastForwardTimeshift(channel); },
                       [ports] { return "Fast forward 30s (" + ports->timeshiftPositionString() + ")"; });
      return;
    case Transport::live:
      runTimeshiftStep("Go live", [ports, channel] { return ports->exitTimeshiftMode(channel); },
                       [] { return QStringLiteral("Returned to live TV"); });
      return;
    case Transport::playPause:
      resetCloseTimer();
      if (isPlaying()) {
        if (auto* comm = naCommModel(context_)) comm->playPause();
      } else {
        // A paused channel starts again at live, from the provider it plays from.
        ports_.launchChannel(SheetPlaybackPorts::relaunchOf(context_, channel));
      }
      return;
    case Transport::stop:
      resetCloseTimer();
      if (auto* comm = naCommModel(context_)) comm->stop();
      return;
    case Transport::history: showHistoryDialog(); return;
  }
}

void LiveTVBottomSheet::showHistoryDialog() {
  // Checked here as well as in transportShown, because the archive may have gone since the button
  // was last refreshed.
  if (!hasArchive()) {
    showToastShort(&context_, "Program history not available for this channel");
    return;
  }
  resetCloseTimer();
  QPointer<LiveTVBottomSheet> self(this);
  ports_.showLiveTvHistoryDialog(*channel_, [self] {
    if (!self) return;
    // Queued so that focus returns in a later turn of the event loop, after the code calling this
    // callback has finished. The sheet is checked before posting because invokeMethod needs a live
    // receiver.
    QMetaObject::invokeMethod(
        self, [self] {
          if (!self) return;
          // The button can be hidden by the time this runs, for example after a change to a
          // channel without an archive; focus is then left alone.
          if (auto* button = self->transportControl(Transport::history); button && button->node()->canRequestFocus()) {
            button->node()->requestFocus();
          }
        }, Qt::QueuedConnection);
  });
}

// ------------------------------------------------------------ scrubber

toolkit::KeyResult LiveTVBottomSheet::scrubberKey(const toolkit::KeyEvent& event) {
  using toolkit::KeyPhase;
  using toolkit::KeyResult;
  if (event.phase == KeyPhase::Up) {
    // The release ends the repeat but is still reported as ignored, so other handlers see it too.
    if (event.key == Qt::Key_Left || event.key == Qt::Key_Right) stopKeyRepeat();
    return KeyResult::Ignored;
  }
  if (event.phase != KeyPhase::Down) return KeyResult::Ignored;
  resetCloseTimer();
  switch (event.key) {
    case Qt::Key_Left:
    case Qt::Key_Right: startKeyRepeat(event.key, "scrubber"); return KeyResult::Handled;
    case Qt::Key_Up: focusTransport(Transport::menu); return KeyResult::Handled;
    case Qt::Key_Down:
      // Down looks for the first history card, then the first action card. With neither, focus
      // stays put and the key is still consumed.
      if (sheet::SheetControl* first = historyCard(0)) {
        first->node()->requestFocus();
        updateSelection(0, "history");
      } else if (auto card = action_cards_.find(0); card != action_cards_.end()) {
        card->second->node()->requestFocus();
        updateSelection(0, "actions");
      }
      return KeyResult::Handled;
    default: break;
  }
  if (toolkit::isBackKey(event.key)) {
    close();
    return KeyResult::Handled;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    // The pending seek is dropped first; left running, it would fire up to 400 ms later and
    // override this jump to the window's end.
    scrub_debounce_.cancel();
    scrub_target_.reset();
    scrubToPosition(scrub_window_, 1.0);
    return KeyResult::Handled;
  }
  return KeyResult::Ignored;
}

void LiveTVBottomSheet::scrubberStep(int key) {
  if (!channel_ || !hasArchive()) return;
  // Steps move the shown target; one seek follows 400 ms after the last.
  if (!scrub_target_) {
    scrub_window_ = sheet::archiveWindow(context_.clock().epochMillis() / 1000, channel_->tvArchiveDuration);
    scrub_target_ = sheet::scrubFraction(scrub_window_, ports_.isInTimeshiftMode(), ports_.timeshiftTime());
  }
  const double step = sheet::scrubberStep(key_repeat_count_) * (key == Qt::Key_Left ? -1 : 1);
  // Clamping keeps the thumb on the track: from 0.99 a step of 0.02 to the right gives 1.0, not
  // 1.01.
  scrub_target_ = std::clamp(*scrub_target_ + step, 0.0, 1.0);
  slider_->setFraction(*scrub_target_);
  QPointer<LiveTVBottomSheet> self(this);
  scrub_debounce_ = context_.clock().start(toolkit::Millis(400), [self] {
    if (self) self->commitScrub();
  });
}

void LiveTVBottomSheet::commitScrub() {
  if (!scrub_target_) return;
  const double fraction = *scrub_target_;
  // Cleared before the seek, so that the next refresh shows the real position and the next key
  // press starts from there.
  scrub_target_.reset();
  scrubToPosition(scrub_window_, fraction);
}

// Common end of dragging, key steps and select: turns a fraction of the window into a time, then
// either leaves timeshift or seeks. The caller supplies the window the fraction was measured in,
// as the same fraction means another time in another window.
void LiveTVBottomSheet::scrubToPosition(const sheet::ArchiveWindow& window, double fraction) {
  resetCloseTimer();
  if (!channel_) return;
  const catalog::XChannel channel = *channel_;
  toolkit::WindowContext* context = &context_;
  QPointer<LiveTVBottomSheet> self(this);
  // Captures the window context and not the sheet, so reporting an error does not depend on the
  // sheet still being there.
  auto failed = [context](const QString& error) {
    logI("Timeshift scrubber error: " + error);
    showToastShort(context, "Scrub failed: " + error);
  };
  // Without a provider the attempt ends with a toast and neither port is called.
  if (globals(context_).currentProviderName().isEmpty()) {
    failed("no current provider");
    return;
  }
  const int64_t target = sheet::scrubTargetSecs(window, fraction);
  const int64_t now = context_.clock().epochMillis() / 1000;
  // Only a target this near to live is live; anything older stays a real
  // seek and says how far back it went.
  if (now - target <= sheet::kLiveSnapSeconds) {
    ports_.exitTimeshiftMode(channel).then(
        this,
        [context, self](const toolkit::Done&) {
          showToastShort(context, "Jumped to live TV");
          if (self) self->refresh();
        },
        [failed](const toolkit::FutureError& error) { failed(errorText(error)); });
    return;
  }
  ports_.seekToTimeshiftTime(target, channel)
      .then(
          this,
          [context, self, target](const toolkit::Done&) {
            // The clock is read again after the seek, so the toast counts the time it took: a
            // target 600 seconds back reached after 5 seconds is reported as 605 seconds.
            const int64_t after = context->clock().epochMillis() / 1000;
            showToastShort(context, "Scrubbed to " + sheet::offsetText(after - target));
            if (self) self->refresh();
          },
          [failed](const toolkit::FutureError& error) { failed(errorText(error)); });
}

// Runs one rewind, forward or go-live step and reports its outcome. The step starts at once, while
// the toast text is a function because the position it names is known only when the step is done.
void LiveTVBottomSheet::runTimeshiftStep(const QString& what, std::function<toolkit::Future<toolkit::Done>()> step,
                                         std::function<QString()> toast) {
  resetCloseTimer();
  toolkit::WindowContext* context = &context_;
  QPointer<LiveTVBottomSheet> self(this);
  const toolkit::Future<toolkit::Done> stepped = step();
  // A step that took effect at once is toasted with the place it reached
  // now: in the continuation's later turn the next quick key's step may have
  // moved it on already.
  const std::optional<QString> reached = stepped.hasValue() ? std::optional<QString>(toast()) : std::nullopt;
  stepped.then(
      this,
      [context, self, toast, reached](const toolkit::Done&) {
        // A step that was still pending above has no stored text, so its position is read here,
        // after it has finished.
        showToastShort(context, reached ? *reached : toast());
        if (self) self->refresh();
      },
      [context, what](const toolkit::FutureError& error) {
        const QString text = errorText(error);
        logI(what + " error: " + text);
        showToastShort(context, what + " failed: " + text);
      });
}

}  // namespace app

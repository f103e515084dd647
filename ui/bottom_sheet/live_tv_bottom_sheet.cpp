// The live sheet's core: its layout, the channel it shows, the selection it
// shares with the shell, held-key repeat, scrolling cards into view, the
// root key handler and the first focus.
#include "bottom_sheet/live_tv_bottom_sheet.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QMetaObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "bottom_sheet/sheet_control.h"
#include "bottom_sheet/sheet_playback_ports.h"
#include "bottom_sheet/timeshift_slider.h"
#include "focus/focus_manager.h"
#include "guide/guide_operations.h"
#include "services/buffering_indicator_model.h"
#include "services/focus_service.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "theme/fonts.h"
#include "theme/theme_colors.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

namespace {

// Makes a fixed-height strip that scrolls sideways without visible bars or Qt focus, so the
// position is set through the scroll bar's value. With a row layout the strip's size follows its
// cards; without one the caller has to size and fill it.
QScrollArea* horizontalRow(QWidget* parent, QHBoxLayout** row, int height) {
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setFocusPolicy(Qt::NoFocus);
  area->setWidgetResizable(false);
  area->setFixedHeight(height);
  area->setStyleSheet("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
  auto* strip = new QWidget;
  // Without a row layout the caller places the cards itself.
  if (row) {
    *row = new QHBoxLayout(strip);
    (*row)->setContentsMargins(0, 0, 0, 0);
    (*row)->setSpacing(0);
    (*row)->setSizeConstraint(QLayout::SetFixedSize);
  }
  area->setWidget(strip);
  return area;
}

}  // namespace

// Builds the sections from top to bottom, then fills them with one refresh(). That call has to
// come after the banner and the action area exist, because it uses them without a null check; the
// history area is optional and is tested wherever it is used.
LiveTVBottomSheet::LiveTVBottomSheet(toolkit::WindowContext& context, const SheetBuild& build)
    : context_(context), build_(build), ports_(sheetPlaybackPorts(context)) {
  setObjectName("LiveTVBottomSheet");
  setProperty("ownHeight", true);
  setAttribute(Qt::WA_StyledBackground);
  // The selection starts from what the shell remembers and goes back to it through
  // updateSelection(), so it can outlive this sheet.
  selected_history_ = build.historyIndex;
  selected_action_ = build.actionsIndex;
  focus_area_ = build.focusArea;

  root_scope_ = new toolkit::FocusScope(this, "LiveTVBottomSheetRootScope");
  root_scope_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) { return rootKey(event); });
  // The destructor takes this registration back.
  context.service<FocusService>().registerZone(FocusZone::bottomSheet, root_scope_);

  const auto& theme = context.theme().colors();
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  column_->setSizeConstraint(QLayout::SetMinimumSize);

  top_ = new QWidget(this);
  top_->setObjectName("LiveTVTopSection");
  top_->setAttribute(Qt::WA_StyledBackground);
  top_->setStyleSheet(QString("#LiveTVTopSection { background: %1; }")
                          .arg(toolkit::withOpacity(theme.backgroundColor, 0.9).name(QColor::HexArgb)));
  column_->addWidget(top_);
  buildTop();

  banner_ = new QWidget(this);
  banner_->setObjectName("LiveTVReconnectBanner");
  banner_->setAttribute(Qt::WA_StyledBackground);
  banner_->setStyleSheet("#LiveTVReconnectBanner { background: rgba(0, 0, 0, 200); }");
  banner_->setFixedHeight(36);
  {
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(12, 2, 12, 2);
    auto* icon = new QLabel(banner_);
    icon->setFont(toolkit::iconFont(18));
    icon->setText(toolkit::iconText(0xe627));  // sync_problem
    icon->setStyleSheet("color: #FF9800;");
    row->addWidget(icon);
    banner_text_ = new QLabel(banner_);
    banner_text_->setTextFormat(Qt::PlainText);
    banner_text_->setStyleSheet("color: white; font-size: 13px;");
    row->addWidget(banner_text_, 1);
    auto* retry = new QPushButton("Retry now", banner_);
    retry->setFocusPolicy(Qt::NoFocus);
    retry->setStyleSheet("color: #FF9800; background: transparent; border: none;");
    connect(retry, &QPushButton::clicked, this, [this] {
      if (ports_.retryPlayback) ports_.retryPlayback();
    });
    row->addWidget(retry);
  }
  column_->addWidget(banner_);
  // The banner's coming and going changes the sheet's height, so the fit has to follow the
  // refresh.
  context.service<BufferingIndicatorModel>().addListener(this, [this] {
    refreshBanner();
    fitHeight();
  });

  // In the compact form history_area_ stays unset, and the height and scroll code count it as
  // absent.
  if (build_.fullSize) {
    auto* section = new QWidget(this);
    section->setObjectName("LiveTVHistorySection");
    section->setAttribute(Qt::WA_StyledBackground);
    section->setStyleSheet(QString("#LiveTVHistorySection { background: %1; }")
                               .arg(toolkit::withOpacity(theme.surfaceColor, 0.8).name(QColor::HexArgb)));
    section->setFixedHeight(95);
    auto* inner = new QVBoxLayout(section);
    inner->setContentsMargins(12, 6, 12, 6);
    // The height is the section's 95 less its two 6 px margins. No row layout is passed, as the
    // history cards are placed by the sheet and brought up to date on each scroll.
    history_area_ = horizontalRow(section, nullptr, 83);
    inner->addWidget(history_area_);
    connect(history_area_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { syncHistoryCards(); });
    column_->addWidget(section);
  }

  auto* actions = new QWidget(this);
  actions->setObjectName("LiveTVActionRow");
  actions->setAttribute(Qt::WA_StyledBackground);
  actions->setStyleSheet(QString("#LiveTVActionRow { background: %1; }")
                             .arg(toolkit::withOpacity(theme.backgroundColor, 0.8).name(QColor::HexArgb)));
  actions->setFixedHeight(85);
  auto* action_layout = new QVBoxLayout(actions);
  action_layout->setContentsMargins(0, 0, 0, 0);
  action_area_ = horizontalRow(actions, &action_row_, 85);
  action_layout->addWidget(action_area_);
  column_->addWidget(actions);

  // The model may be missing; the sheet then gets no transport updates from it and reads as
  // neither playing nor stopped.
  if (auto* comm = naCommModel(context_)) {
    comm->isPlayingNotifier.addListener(this, [this] { refreshTransport(); });
    comm->isStoppedNotifier.addListener(this, [this] { refreshTransport(); });
  }
  refresh();

  QPointer<LiveTVBottomSheet> self(this);
  // Queued so that it runs after the constructor has returned. firstFocus() asks whether the
  // history placeholder is visible, which cannot be true before the sheet itself is shown.
  QMetaObject::invokeMethod(
      this, [self] { if (self) self->firstFocus(true); }, Qt::QueuedConnection);
}

LiveTVBottomSheet::~LiveTVBottomSheet() {
  // The repeat timer runs on the window's clock, so it is stopped here and not left to tick after
  // the sheet.
  stopKeyRepeat();
  if (context_.hasService<FocusService>()) context_.service<FocusService>().unregisterZone(FocusZone::bottomSheet);
}

// Reads the channel first, since the parts refreshed after it depend on it. The top's height is
// set before fitHeight(), which adds it up.
void LiveTVBottomSheet::refresh() {
  channel_ = findChannel();
  top_->setVisible(channel_.has_value());
  refreshTransport();
  refreshInfo();
  if (history_area_) refreshHistory();
  refreshActions();
  // Fixed heights per form, so a programme title arriving later does not
  // grow the sheet past the bottom of the screen.
  top_->setFixedHeight(!channel_ ? 0 : hasArchive() ? kTopWithArchive : kTopPlain);
  refreshBanner();
  fitHeight();
}

void LiveTVBottomSheet::fitHeight() {
  // Adds up the parts that are present. With no channel and no banner the compact sheet is 85 high
  // and the full one 180, or 216 with the 36 px banner. isVisibleTo() is used because isVisible()
  // would be false until the sheet itself is shown.
  setFixedHeight((channel_ ? top_->height() : 0) + (banner_->isVisibleTo(this) ? banner_->height() : 0) +
                 (history_area_ ? 95 : 0) + 85);
  // The sheet keeps its bottom on the screen's bottom as it grows.
  if (parentWidget()) move(x(), parentWidget()->height() - height());
  updateGeometry();
}

// The banner shows in the retrying state alone, but its text is set in other states too;
// reconnectText() therefore checks the visibility before returning it.
void LiveTVBottomSheet::refreshBanner() {
  const auto& model = context_.service<BufferingIndicatorModel>();
  const bool retrying = model.state() == IndicatorState::retrying;
  banner_->setVisible(retrying);
  banner_text_->setText(model.text().isEmpty() ? QStringLiteral("Reconnecting...") : model.text());
}

QString LiveTVBottomSheet::reconnectText() const {
  return banner_->isVisibleTo(this) ? banner_text_->text() : QString();
}

// Picks the channel from the best source that matches the live stream id: the launch's record,
// then the history, then the catalogue. With no match, or when the current record is not live, the
// last history entry is taken; an empty history gives no channel, which hides the top section.
std::optional<catalog::XChannel> LiveTVBottomSheet::findChannel() const {
  const auto history = ports_.channelHistory();
  const auto& current = globals(context_).currentStream;
  if (current && current->streamType == "live") {
    // The launch's own record: the right provider's channel with the
    // catch-up fields its starting place carried.
    if (const auto& playing = globals(context_).currentChannel;
        playing && QString::number(playing->channel.streamId) == current->streamId)
      return playing->channel;
    // The history's record of the channel carries its archive fields; the
    // catalogue's answer does not.
    for (auto it = history.crbegin(); it != history.crend(); ++it) {
      if (QString::number(it->channel.streamId) == current->streamId) return it->channel;
    }
    if (auto found = guide::getChannelFromStreamId(context_, current->streamId)) return found->channel;
  }
  if (!history.isEmpty()) return history.last().channel;
  return std::nullopt;
}

bool LiveTVBottomSheet::isPlaying() const {
  auto* comm = naCommModel(context_);
  return comm && comm->isPlayingNotifier.value();
}

bool LiveTVBottomSheet::isStopped() const {
  auto* comm = naCommModel(context_);
  return comm && comm->isStoppedNotifier.value();
}

void LiveTVBottomSheet::resetCloseTimer() {
  if (build_.resetCloseTimer) build_.resetCloseTimer();
}

// The sheet does not delete itself: it stops the repeat and asks the shell to close it, if the
// shell gave a callback.
void LiveTVBottomSheet::close() {
  stopKeyRepeat();
  if (build_.close) build_.close();
}

// Sets the selected index of one area and makes that area the active one. The other area keeps its
// index: after history 3 and then actions 5, selected_history_ is still 3, but no history card is
// marked. "none" sets both to -1, and another name leaves the fields as they are.
void LiveTVBottomSheet::updateSelection(int index, const QString& area) {
  if (area == "history") {
    selected_history_ = index;
    focus_area_ = area;
  } else if (area == "actions") {
    selected_action_ = index;
    focus_area_ = area;
  } else if (area == "none") {
    selected_history_ = -1;
    selected_action_ = -1;
    focus_area_ = area;
  }
  for (auto& [i, card] : history_cards_) card->setSelected(focus_area_ == "history" && selected_history_ == i);
  if (history_placeholder_) history_placeholder_->setSelected(focus_area_ == "history" && selected_history_ == 0);
  for (auto& [i, card] : action_cards_) card->setSelected(focus_area_ == "actions" && selected_action_ == i);
  // Reported after the sheet's own state is up to date, so the shell can call back in and find it
  // consistent.
  if (build_.onFocus) build_.onFocus(index, area);
}

// ------------------------------------------------------------ key repeat

void LiveTVBottomSheet::startKeyRepeat(int key, const QString& area) {
  // A new press replaces a repeat still running for another key. The first step is taken at once;
  // further ones come every 8 ms after a wait of 300 ms, so a short tap moves once.
  key_repeat_timer_.cancel();
  key_repeating_ = false;
  key_repeat_count_ = 0;
  handleRepeatedKey(key, area);
  QPointer<LiveTVBottomSheet> self(this);
  key_repeat_timer_ = context_.clock().start(toolkit::Millis(300), [self, key, area] {
    if (!self) return;
    self->key_repeating_ = true;
    // The same handle now holds the periodic timer in place of the finished wait, so one cancel()
    // stops whichever is active.
    self->key_repeat_timer_ = self->context_.clock().startPeriodic(toolkit::Millis(8), [self, key, area] {
      if (!self) return;
      // The compact sheet does not repeat: a held key there makes just its first step.
      if (!self->build_.fullSize) {
        self->key_repeat_timer_.cancel();
        return;
      }
      self->handleRepeatedKey(key, area);
      // Raised after the step, so the first repeated step still uses count 0; cardStep() turns the
      // count into the distance.
      ++self->key_repeat_count_;
    });
  });
}

void LiveTVBottomSheet::stopKeyRepeat() {
  key_repeat_timer_.cancel();
  key_repeating_ = false;
  key_repeat_count_ = 0;
}

void LiveTVBottomSheet::handleRepeatedKey(int key, const QString& area) {
  // Done on each step, so holding an arrow keeps the sheet from timing out.
  resetCloseTimer();
  if (area == "scrubber") {
    scrubberStep(key);
    return;
  }
  const bool history = area == "history";
  if (!history && area != "actions") return;
  const int n = history ? int(shown_history_.size()) : int(action_cards_.size());
  // Needed before the clamp, whose upper bound would be -1 with no cards.
  if (n == 0) return;
  int cur = history ? selected_history_ : selected_action_;
  // After "none" the index is -1 and counts as the first card.
  if (cur == -1) cur = 0;
  const int s = sheet::cardStep(key_repeat_count_);
  // Larger steps stop at the ends: from card 2, a step of 5 to the left gives -3, which becomes 0.
  const int next = std::clamp(key == Qt::Key_Left ? cur - s : cur + s, 0, n - 1);
  // Already at the end, so neither the selection nor the focus is touched again.
  if (next == cur) return;
  sheet::SheetControl* card = nullptr;
  if (history) {
    card = historyCard(next);
  } else if (auto found = action_cards_.find(next); found != action_cards_.end()) {
    card = found->second;
  }
  if (!card) return;
  updateSelection(next, area);
  card->node()->requestFocus();
  scrollToCard(history ? history_area_ : action_area_, next);
}

void LiveTVBottomSheet::scrollToCard(QScrollArea* area, int index) {
  if (!area || !area->widget()) return;
  QScrollBar* bar = area->horizontalScrollBar();
  const int target = int(std::lround(sheet::cardScrollOffset(index, width(), bar->maximum())));
  // One tween per row, kept and reused, so the two rows can scroll independently of each other.
  auto& tween = scroll_tweens_[area];
  if (!tween) tween = std::make_unique<toolkit::Tween>(context_.clock(), context_.animations());
  // A held arrow moves many cards a second: the row keeps up by jumping.
  if (key_repeating_ || bar->value() == target) {
    // A tween still running would overwrite the value set here with its own on the next tick.
    tween->stop();
    bar->setValue(target);
    return;
  }
  // The bar may be gone before the 200 ms are over, hence the guard in the callback.
  QPointer<QScrollBar> guarded(bar);
  tween->run(bar->value(), target, toolkit::Millis(200), QEasingCurve::OutCubic, [guarded](double value) {
    if (guarded) guarded->setValue(int(std::lround(value)));
  });
}

double LiveTVBottomSheet::historyScrollOffset() const {
  return history_area_ ? history_area_->horizontalScrollBar()->value() : 0;
}
double LiveTVBottomSheet::actionScrollOffset() const { return action_area_->horizontalScrollBar()->value(); }

void LiveTVBottomSheet::resizeEvent(QResizeEvent* event) {
  SheetView::resizeEvent(event);
  // The rows are as wide as the sheet; their strips scroll inside them.
  if (history_area_) {
    // The section's left and right margins of 12 px take 24: a sheet 900 wide leaves a row of 876.
    history_area_->setFixedWidth(width() - 24);
    syncHistoryCards();
  }
  action_area_->setFixedWidth(width());
}

// ------------------------------------------------------------ root keys

toolkit::KeyResult LiveTVBottomSheet::rootKey(const toolkit::KeyEvent& event) {
  using toolkit::KeyPhase;
  using toolkit::KeyResult;
  if (event.phase == KeyPhase::Up) return KeyResult::Ignored;
  const bool down = event.phase == KeyPhase::Down;
  if (down) resetCloseTimer();
  if (event.key == Qt::Key_Space) {
    // Repeats of a held Space are swallowed, so playback toggles once per press.
    if (!down) return KeyResult::Handled;
    auto* comm = naCommModel(context_);
    if (!comm) return KeyResult::Handled;
    // Read before playPause(), which may change it. The sheet closes when playback was not running
    // and stays open after a pause.
    const bool playing = comm->isPlayingNotifier.value();
    comm->playPause();
    if (!playing) close();
    return KeyResult::Handled;
  }
  if (toolkit::isBackKey(event.key)) {
    // Repeats of a held Back are handled too, without asking for the close again.
    if (down) close();
    return KeyResult::Handled;
  }
  if (toolkit::isArrowKey(event.key)) {
    if (down) {
      const auto direction = event.key == Qt::Key_Left    ? toolkit::TraversalDirection::Left
                             : event.key == Qt::Key_Right ? toolkit::TraversalDirection::Right
                             : event.key == Qt::Key_Up    ? toolkit::TraversalDirection::Up
                                                          : toolkit::TraversalDirection::Down;
      // Reached by arrows that the focused control left unhandled; repeats move nothing.
      context_.focus().moveFocus(direction);
    }
    return KeyResult::Handled;
  }
  return KeyResult::Ignored;
}

// ------------------------------------------------------------ first focus

void LiveTVBottomSheet::firstFocus(bool firstFrame) {
  // A sheet opened by a pause puts focus on play/pause. It returns even when the button cannot
  // take focus, so the history and action cards do not get it instead.
  if (build_.openedDueToPause) {
    auto* button = transportControl(Transport::playPause);
    if (button && button->node()->canRequestFocus()) {
      button->node()->requestFocus();
      updateSelection(-1, "none");
      if (firstFrame) logI("[LiveTV BottomSheet] Focused on play/pause button due to pause action");
    }
    return;
  }
  // The scope takes the focus first, so the sheet has it even if nothing below can accept it.
  if (firstFrame) root_scope_->requestFocus();
  toolkit::FocusNode* first = nullptr;
  // The order of choice is the first history card, the visible placeholder, the menu button, then
  // the first action card.
  if (sheet::SheetControl* card = historyCard(0)) first = card->node();
  else if (history_placeholder_ && history_placeholder_->isVisible()) first = history_placeholder_->node();
  if (first && first->canRequestFocus()) {
    first->requestFocus();
    updateSelection(0, "history");
    history_focus_requested_ = true;
    return;
  }
  if (auto* menu = transportControl(Transport::menu); menu && menu->node()->canRequestFocus()) {
    menu->node()->requestFocus();
    // The menu button lies in neither row, so no card stays marked as selected.
    updateSelection(-1, "none");
  } else if (auto card = action_cards_.find(0); card != action_cards_.end()) {
    // No channel: the action row is all there is.
    card->second->node()->requestFocus();
    updateSelection(0, "actions");
  }
}

}  // namespace app

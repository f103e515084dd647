#pragma once
// The live TV control sheet over a playing channel: the transport buttons
// and the channel's information with its timeshift scrubber, the strip of
// channels watched before (full size only) and the row of action cards.
// Keys: each control handles its arrows, select and back; what it leaves
// goes to the sheet's root handler (space toggles play, back closes, arrows
// move the focus); held left/right repeat on the window's clock (a step at
// once, the next after 300 ms, then every 8 ms with steps of 1, 2, 3).
//
// Made by `BottomSheetFactory` for the shell's sheet slot; the shell owns
// it. It owns its controls, focus nodes and timers, and borrows the window's
// globals, channel client and `SheetPlaybackPorts`, which outlive it.
// GUI thread only.
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>

#include "animation/tween.h"
#include "bottom_sheet/sheet_texts.h"
#include "clock/clock.h"
#include "future/future.h"
#include "ports/shell_views.h"
#include "records/xchannel.h"

class QLabel;
class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;

namespace toolkit {
class WindowContext;
}

namespace app {

struct SheetPlaybackPorts;

namespace sheet {
class SheetControl;
class SheetElidedLabel;
class TimeshiftSlider;
}  // namespace sheet

class LiveTVBottomSheet : public SheetView {
  Q_OBJECT
 public:
  LiveTVBottomSheet(toolkit::WindowContext& context, const SheetBuild& build);
  ~LiveTVBottomSheet() override;

  // What the sheet shows now (read by tests and by the shell's layout).
  const std::optional<catalog::XChannel>& channel() const { return channel_; }
  QStringList actionLabels() const;
  // Debug labels of the transport controls shown, in row order.
  QStringList transportControls() const;
  QStringList historyLabels() const;
  // Indices of the strip's cards built now, in order.
  QList<int> builtHistoryCards() const;
  int selectedHistoryIndex() const { return selected_history_; }
  int selectedActionIndex() const { return selected_action_; }
  const QString& focusArea() const { return focus_area_; }
  double historyScrollOffset() const;
  double actionScrollOffset() const;
  // The scrubber's shown fraction (the pending target while keys move it).
  double scrubberFraction() const;
  QString programmeText() const;
  // The line under the scrubber naming what timeshift plays back.
  QString playbackProgrammeText() const;
  QString plexChipText() const;
  // The channel name as painted (elided to its width) and that width.
  QString shownChannelName() const;
  int channelNameWidth() const;

  // The reconnect banner's text while playback is retried ("" when hidden).
  QString reconnectText() const;

  // Reads the channel, the timeshift state and the history again.
  void refresh();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  static constexpr int kTopPlain = 100;
  static constexpr int kTopWithArchive = 172;
  enum class Transport { menu, rewind, playPause, stop, fastForward, live, history };
  struct ActionItem {
    QString label;
    char32_t icon = 0;
    std::function<void()> action;
    int badge = 0;
  };

  // Core.
  std::optional<catalog::XChannel> findChannel() const;
  void updateSelection(int index, const QString& area);
  void startKeyRepeat(int key, const QString& area);
  void stopKeyRepeat();
  void handleRepeatedKey(int key, const QString& area);
  void scrollToCard(QScrollArea* area, int index);
  void resetCloseTimer();
  void close();
  void firstFocus(bool firstFrame);
  toolkit::KeyResult rootKey(const toolkit::KeyEvent& event);
  bool isPlaying() const;
  bool isStopped() const;
  bool hasArchive() const { return channel_ && channel_->hasCatchUp(); }

  // Top section: transport, information, scrubber.
  void buildTop();
  void refreshTransport();
  void refreshInfo();
  toolkit::KeyResult transportKey(Transport control, const toolkit::KeyEvent& event);
  void runTransport(Transport control);
  bool transportShown(Transport control) const;
  sheet::SheetControl* transportControl(Transport control) const;
  void focusTransport(Transport control);
  toolkit::KeyResult scrubberKey(const toolkit::KeyEvent& event);
  void scrubberStep(int key);
  void commitScrub();
  void scrubToPosition(const sheet::ArchiveWindow& window, double fraction);
  void showHistoryDialog();
  void fetchProgramme();

  // Action cards.
  std::vector<ActionItem> actionItems();
  void refreshActions();
  toolkit::KeyResult actionKey(int index, const toolkit::KeyEvent& event);
  void runTimeshiftStep(const QString& what, std::function<toolkit::Future<toolkit::Done>()> step,
                        std::function<QString()> toast);
  void toggleFavorite();

  // History strip.
  void refreshHistory();
  static constexpr int kHistoryCardMargin = 2;
  std::pair<int, int> historyBuildRange() const;
  void syncHistoryCards();
  // Card `index` of the strip, built now if it was not (null past the end).
  sheet::SheetControl* historyCard(int index);
  void fillHistoryCard(int index, sheet::SheetControl* card);
  void retireHistoryCard(sheet::SheetControl* card);
  toolkit::KeyResult historyKey(int index, const toolkit::KeyEvent& event);
  toolkit::KeyResult placeholderKey(const toolkit::KeyEvent& event);
  void launchChannelFromHistory(const catalog::XChannelHistory& entry);

  toolkit::WindowContext& context_;
  SheetBuild build_;
  SheetPlaybackPorts& ports_;
  std::optional<catalog::XChannel> channel_;

  toolkit::FocusScope* root_scope_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* top_ = nullptr;
  QHBoxLayout* transport_row_ = nullptr;
  std::map<Transport, sheet::SheetControl*> transport_;
  QLabel* plex_chip_ = nullptr;
  sheet::SheetElidedLabel* name_ = nullptr;
  QLabel* programme_ = nullptr;
  QLabel* badge_ = nullptr;
  QWidget* scrubber_block_ = nullptr;
  QLabel* scrubber_labels_[3] = {nullptr, nullptr, nullptr};
  sheet::TimeshiftSlider* slider_ = nullptr;
  QLabel* position_line_ = nullptr;
  QLabel* playback_programme_ = nullptr;

  QWidget* banner_ = nullptr;
  QLabel* banner_text_ = nullptr;
  void refreshBanner();
  void fitHeight();

  QScrollArea* history_area_ = nullptr;
  // The strip's cards, built only for the ones in view and a margin of
  // kHistoryCardMargin each side (plus the selected one), as it scrolls.
  std::map<int, sheet::SheetControl*> history_cards_;
  sheet::SheetControl* history_placeholder_ = nullptr;
  QList<catalog::XChannelHistory> shown_history_;
  bool history_focus_requested_ = false;
  int last_history_count_ = -1;

  QScrollArea* action_area_ = nullptr;
  QHBoxLayout* action_row_ = nullptr;
  std::map<int, sheet::SheetControl*> action_cards_;
  std::vector<ActionItem> items_;

  int selected_history_ = -1;
  int selected_action_ = -1;
  QString focus_area_;

  toolkit::Timer key_repeat_timer_;
  bool key_repeating_ = false;
  // The strip's and the action row's scrolls to a card (200 ms, ease-out).
  std::map<QScrollArea*, std::unique_ptr<toolkit::Tween>> scroll_tweens_;
  int key_repeat_count_ = 0;

  // The scrubber's keys move a shown target; one seek follows them.
  std::optional<double> scrub_target_;
  sheet::ArchiveWindow scrub_window_;
  toolkit::Timer scrub_debounce_;

  uint64_t programme_request_ = 0;
  uint64_t playback_programme_request_ = 0;
};

}  // namespace app

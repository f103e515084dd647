#pragma once
// The layer the UI draws over the host's multiview tiles: a frame on the
// active tile, a control panel of six actions, a rearrange mode, a tile
// preview over the whole area, and a confirmation before leaving.
//
// Tile frames lie on the host's own cells (`orvel::player::GetGridCellRect`
// over the overlay's size), so they match the player's grid. Every tile
// change is a command to the host through the window's channel client; add
// and replace go through the normal channel pickers with a pending pick
// (`Globals::mvSelectionMode`), whose result comes back through the
// `mvAddedNotifier` / `mvReplacedNotifier` globals.
//
// Made by the home shell's `multiView` factory, owned by the shell's
// multiview layer; the window context must outlive it. GUI thread only.
#include <vector>

#include <QPointer>
#include <QRect>

#include "clock/clock.h"
#include "notify/change_notifier.h"
#include "ports/shell_views.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class MultiViewOverlay : public MultiViewView {
  Q_OBJECT
 public:
  enum class PanelAction { add, replace, remove, rearrange, fullscreen, info };
  enum class NavDir { left, right, up, down };
  static constexpr int kMaxTiles = 4;
  static constexpr toolkit::Millis kPanelAutoHide{6000};

  explicit MultiViewOverlay(toolkit::WindowContext& context, QWidget* parent = nullptr);
  ~MultiViewOverlay() override;

  toolkit::KeyResult handleKey(const toolkit::KeyEvent& event);

  // ---- state (tests and painting) ----
  int tileCount() const { return static_cast<int>(tiles_.size()); }
  int activeIndex() const { return active_; }
  bool panelVisible() const { return panel_visible_; }
  int panelIndex() const { return panel_index_; }
  bool rearrangeMode() const { return rearrange_; }
  int rearrangeTarget() const { return rearrange_target_; }
  bool fullscreenPreview() const { return preview_; }
  bool exitConfirmVisible() const { return confirm_visible_; }
  bool exitFocused() const { return confirm_exit_focused_; }
  bool isPrimary(int index) const { return index >= 0 && index < tileCount() && tiles_[index].primary; }
  bool actionEnabled(PanelAction action) const;
  // The frame's rectangle (the active tile, or the rearrange target); empty
  // when no frame is drawn.
  QRect frameRect() const;
  QRect tileRect(int index) const;

  static int neighborIndex(int count, int index, NavDir dir);
  static QString actionText(PanelAction action);

  void performPanelAction(PanelAction action);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void showPanel();
  void hidePanel();
  void keepPanelAlive();
  void switchActive(int index);
  void handleUpDown(NavDir dir);
  void exitRearrange(bool apply);
  void leavePreview();
  void confirmExit();
  void onAdded();
  void onReplaced();
  void syncTileCount();

  toolkit::WindowContext& context_;
  // One flag per tile: true for the primary tile (never removed).
  struct Tile {
    bool primary = false;
    qint64 streamId = 0;  // 0: not known
  };
  std::vector<Tile> tiles_;
  int active_ = 0;
  bool panel_visible_ = false;
  // Hidden by its timer or put away by an add or a replace, not by the
  // user: the next key only brings it back.
  bool panel_hid_itself_ = false;
  int panel_index_ = 0;
  toolkit::Timer panel_timer_;
  bool rearrange_ = false;
  int rearrange_target_ = 0;
  bool preview_ = false;
  bool confirm_visible_ = false;
  bool confirm_exit_focused_ = false;
  bool last_selection_mode_ = false;
  toolkit::Timer poll_;
};

// The shell's factory for the overlay.
MultiViewView* makeMultiViewOverlay(toolkit::WindowContext& context);

}  // namespace app

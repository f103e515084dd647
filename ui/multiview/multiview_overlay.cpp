/*
 * Draws the controls over a grid of up to kMaxTiles videos and turns keys into tile actions.
 * handleKey() picks the meaning of a key from the current mode: exit dialog, action panel,
 * rearranging, or plain tile navigation. Tile changes are made in tiles_, published to the globals
 * by syncTileCount(), and sent to the native client where there is one. Adding and replacing take
 * a detour: the panel action sets the selection flags in the globals, and the picked stream comes
 * back later through a notifier to onAdded() or onReplaced().
 */
#include "multiview/multiview_overlay.h"

#include <QEvent>
#include <QPainter>

#include "focus/focus_node.h"
#include "focus/key_event.h"
#include "player/multiview_grid.h"
#include "ports/shell_screens.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

namespace {

// panel_index_ and the paint loop run from 0 to 5 and are cast to PanelAction, so this count and
// the enum's values must change together.
constexpr int kPanelActions = 6;
const QColor kAccent(0x29, 0xb6, 0xf6);

// The result can be null; callers test it before use.
ShellScreens* homeOf(toolkit::WindowContext& context) { return context.service<ShellScreensRef>().get(); }

}  // namespace

MultiViewOverlay::MultiViewOverlay(toolkit::WindowContext& context, QWidget* parent)
    : MultiViewView(parent), context_(context) {
  setObjectName("MultiViewOverlay");
  setAttribute(Qt::WA_TranslucentBackground);
  auto* node = new toolkit::FocusNode(this, "MultiViewOverlay");
  node->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) { return handleKey(event); });
  focusNode = node;
  keyHandler = [this](const toolkit::KeyEvent& event) { return handleKey(event); };
  auto& g = globals(context_);
  // The first tile is the channel playing when multiview began.
  tiles_.push_back({true, g.currentLiveStream() && g.currentStreamId > 0 ? qint64(g.currentStreamId) : 0});
  // Publishes the first tile, so the globals hold a count of 1 from the start.
  syncTileCount();
  g.mvAddedNotifier.addListener(this, [this] { onAdded(); });
  g.mvReplacedNotifier.addListener(this, [this] { onReplaced(); });
  last_selection_mode_ = g.mvSelectionMode;
  // frameRect() hides the frame while mvSelectionMode is on, and the flag is changed from several
  // places, so it is polled. A change shows within about 100 ms, and an unchanged flag costs no
  // repaint.
  poll_ = context_.clock().startPeriodic(toolkit::Millis(100), [this] {
    const bool mode = globals(context_).mvSelectionMode;
    if (mode == last_selection_mode_) return;
    last_selection_mode_ = mode;
    update();
  });
  showPanel();
  // An event sent while the base class is being constructed cannot reach event() below, so a
  // parent given here needs its filter installed by hand.
  if (parent) parent->installEventFilter(this);
}

// Both callbacks capture `this`, so they must not fire after the overlay is gone.
MultiViewOverlay::~MultiViewOverlay() {
  panel_timer_.cancel();
  poll_.cancel();
}

bool MultiViewOverlay::eventFilter(QObject* watched, QEvent* event) {
  // Comparing with the present parentWidget() ignores events from a former parent that still has
  // this filter installed.
  if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
    setGeometry(parentWidget()->rect());
  return MultiViewView::eventFilter(watched, event);
}

// The shell parents the overlay after making it: it follows its parent's size.
bool MultiViewOverlay::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange && parentWidget()) {
    // Installing the same filter twice does not double it: Qt moves it to the front.
    parentWidget()->installEventFilter(this);
    setGeometry(parentWidget()->rect());
  }
  return MultiViewView::event(event);
}

// paintEvent() dims buttons by this answer, but performPanelAction() makes its own checks, so a
// changed rule belongs in both places.
bool MultiViewOverlay::actionEnabled(PanelAction action) const {
  switch (action) {
    case PanelAction::add: return tileCount() < kMaxTiles;
    case PanelAction::remove: return tileCount() >= 2 && !isPrimary(active_);
    case PanelAction::rearrange: return tileCount() >= 2;
    default: return true;
  }
}

QString MultiViewOverlay::actionText(PanelAction action) {
  switch (action) {
    case PanelAction::add: return QStringLiteral("Add Program");
    case PanelAction::replace: return QStringLiteral("Replace");
    case PanelAction::remove: return QStringLiteral("Remove");
    case PanelAction::rearrange: return QStringLiteral("Rearrange");
    case PanelAction::fullscreen: return QStringLiteral("Full Screen");
    case PanelAction::info: return QStringLiteral("Info");
  }
  return QString();
}

// Models the grid shapes: two tiles side by side, three with tile 0 above tiles 1 and 2, four as
// two rows of two. With no neighbour in that direction the index comes back unchanged. With four
// tiles, down from 1 gives 3 and right from 1 stays at 1.
int MultiViewOverlay::neighborIndex(int count, int index, NavDir dir) {
  if (count <= 1) return 0;
  if (count == 2) return (dir == NavDir::left || dir == NavDir::right) ? 1 - index : index;
  if (count == 3) {
    if (dir == NavDir::left && index == 2) return 1;
    if (dir == NavDir::right && index == 1) return 2;
    if (dir == NavDir::up && (index == 1 || index == 2)) return 0;
    if (dir == NavDir::down && index == 0) return 1;
    return index;
  }
  switch (dir) {
    case NavDir::left: return index == 1 ? 0 : index == 3 ? 2 : index;
    case NavDir::right: return index == 0 ? 1 : index == 2 ? 3 : index;
    case NavDir::up: return index == 2 ? 0 : index == 3 ? 1 : index;
    case NavDir::down: return index == 0 ? 2 : index == 1 ? 3 : index;
  }
  return index;
}

QRect MultiViewOverlay::tileRect(int index) const {
  return orvel::player::GetGridCellRect(width(), height(), tiles_.size(), static_cast<size_t>(index)).toQRect();
}

// An empty rectangle means that no frame is painted. While rearranging, the frame marks the
// destination and not the active tile.
QRect MultiViewOverlay::frameRect() const {
  if (preview_ || globals(context_).mvSelectionMode) return {};
  return tileRect(rearrange_ ? rearrange_target_ : active_);
}

void MultiViewOverlay::showPanel() {
  logI(QStringLiteral("[MV] _showPanel called; autoHideAfter=6s"));
  panel_visible_ = true;
  panel_hid_itself_ = false;
  // Needs panel_visible_ set first, as keepPanelAlive() returns at once for a hidden panel.
  keepPanelAlive();
  update();
}

void MultiViewOverlay::hidePanel() {
  panel_timer_.cancel();
  panel_visible_ = false;
  // Cleared here so that after a deliberate hide the next key acts on the tiles instead of
  // reopening the panel.
  panel_hid_itself_ = false;
  update();
}

void MultiViewOverlay::keepPanelAlive() {
  if (!panel_visible_) return;
  panel_timer_.cancel();
  panel_timer_ = context_.clock().start(kPanelAutoHide, [this] {
    hidePanel();
    // Must follow hidePanel(), which clears the flag. Once set, it makes handleKey() spend the
    // next key on showing the panel.
    panel_hid_itself_ = true;
  });
}

void MultiViewOverlay::switchActive(int index) {
  // The equality test also covers a single tile, where Left and Right both work out to index 0 and
  // the client is not called.
  if (index < 0 || index >= tileCount() || index == active_) return;
  active_ = index;
  if (auto* client = naCommModel(context_)) client->mvSetActiveIndex(index);
  update();
}

void MultiViewOverlay::handleUpDown(NavDir dir) {
  if (rearrange_) {
    rearrange_target_ = neighborIndex(tileCount(), rearrange_target_, dir);
    update();
    return;
  }
  const int n = tileCount();
  // Up from the top row and Down from the bottom row open the panel; other moves change tile. With
  // four tiles and tile 0 active, Up shows the panel and Down goes to tile 2. One or two tiles
  // count as both rows, so either key shows it.
  const bool top = n <= 2 || (n == 3 && active_ == 0) || (n == 4 && active_ <= 1);
  const bool bottom = n <= 2 || (n == 3 && active_ >= 1) || (n == 4 && active_ >= 2);
  if ((dir == NavDir::up && top) || (dir == NavDir::down && bottom)) {
    showPanel();
    return;
  }
  switchActive(neighborIndex(n, active_, dir));
}

void MultiViewOverlay::exitRearrange(bool apply) {
  if (apply && rearrange_target_ != active_) {
    const int from = active_, to = rearrange_target_;
    std::swap(tiles_[from], tiles_[to]);
    // The count is the same after a swap, but the published stream ids follow tile order and have
    // to be rebuilt.
    syncTileCount();
    if (auto* client = naCommModel(context_)) client->mvSwapTiles(from, to);
    // The selection follows the moved tile: with 0 active and 2 as the destination, tile 2 is
    // active afterwards.
    active_ = to;
  }
  rearrange_ = false;
  update();
}

void MultiViewOverlay::leavePreview() {
  preview_ = false;
  if (auto* client = naCommModel(context_)) client->mvExitFullscreen();
  update();
}

void MultiViewOverlay::performPanelAction(PanelAction action) {
  auto& g = globals(context_);
  auto* home = homeOf(context_);
  auto* client = naCommModel(context_);
  switch (action) {
    case PanelAction::add:
      if (tileCount() >= kMaxTiles) {
        showToastShort(&context_, QStringLiteral("Max 4 tiles"));
        return;
      }
      // Add and Replace raise the same selection flag; mvIsReplace is what tells them apart.
      g.mvSelectionMode = true;
      g.mvIsReplace = false;
      if (home) home->handleLeftArrow();
      hidePanel();
      return;
    case PanelAction::replace:
      g.mvSelectionMode = true;
      g.mvIsReplace = true;
      if (home) home->handleLeftArrow();
      hidePanel();
      return;
    case PanelAction::remove:
      if (tileCount() < 2) return;
      if (isPrimary(active_)) {
        showToastShort(&context_, QStringLiteral("Cannot remove primary tile. Use Replace."));
        return;
      }
      tiles_.erase(tiles_.begin() + active_);
      // Selects the tile before the removed one: removing 3 of four tiles leaves 2 active, an
      // index that still exists in the shorter list.
      active_ = std::max(0, active_ - 1);
      syncTileCount();
      hidePanel();
      if (client) client->mvRemoveActive();
      return;
    case PanelAction::rearrange:
      if (tileCount() < 2) return;
      rearrange_ = true;
      // Starting at the active tile makes an immediate Select a no-op, since exitRearrange() swaps
      // only when the two differ.
      rearrange_target_ = active_;
      hidePanel();
      return;
    case PanelAction::fullscreen:
      // While this is set, frameRect() is empty and handleKey() ignores Up and Down, but Left and
      // Right still change the active tile.
      preview_ = true;
      hidePanel();
      if (client) client->mvEnterFullscreen();
      return;
    case PanelAction::info:
      hidePanel();
      g.mvSelectionMode = true;
      g.mvIsReplace = true;
      if (home) home->openSheet(true, true, false);
      return;
  }
}

void MultiViewOverlay::confirmExit() {
  confirm_visible_ = false;
  auto* client = naCommModel(context_);
  if (client) {
    client->mvExitFullscreen();
    client->disableMultiView();
  }
  // Both selection flags are global and outlive the overlay's use, so they are reset here and not
  // left on for the shell.
  globals(context_).mvSelectionMode = false;
  globals(context_).mvIsReplace = false;
  if (auto* home = homeOf(context_)) {
    home->disableMultiViewMode();
    home->showVideo();
  }
}

// The order of the blocks is the priority of the modes: dialog, self-hidden panel, visible panel,
// rearranging, tiles. Moving one changes which mode receives a key when several flags are set.
toolkit::KeyResult MultiViewOverlay::handleKey(const toolkit::KeyEvent& event) {
  using toolkit::KeyResult;
  if (event.phase != toolkit::KeyPhase::Down) return KeyResult::Ignored;
  const int key = event.key;
  const bool select = toolkit::isSelectKeyEvent(event);
  const bool back = toolkit::isBackKey(key) || key == Qt::Key_Escape;

  // The dialog is modal: it reports every key press as handled, even one it has no use for, so
  // nothing reaches the tiles behind it.
  if (confirm_visible_) {
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
      confirm_exit_focused_ = !confirm_exit_focused_;
    } else if (select) {
      if (confirm_exit_focused_) {
        confirmExit();
        return KeyResult::Handled;
      }
      confirm_visible_ = false;
    } else if (back) {
      confirm_visible_ = false;
    }
    update();
    return KeyResult::Handled;
  }
  if (panel_hid_itself_) {
    // The user did not put the controls away: the key brings them back and
    // acts on no tile.
    showPanel();
    return KeyResult::Handled;
  }
  if (panel_visible_) {
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
      // Adding 5 modulo 6 steps back without going negative: Left from 0 gives 5, and Right from 5
      // gives 0.
      panel_index_ = (panel_index_ + (key == Qt::Key_Left ? kPanelActions - 1 : 1)) % kPanelActions;
      keepPanelAlive();
      update();
      return KeyResult::Handled;
    }
    if (select) {
      // Restarts the hide timer for an action that leaves the panel open, such as Add with a full
      // grid; an action that hides the panel cancels it again.
      keepPanelAlive();
      performPanelAction(static_cast<PanelAction>(panel_index_));
      return KeyResult::Handled;
    }
    if (back) {
      hidePanel();
      return KeyResult::Handled;
    }
    return KeyResult::Ignored;
  }
  if (rearrange_) {
    const std::optional<NavDir> dir = key == Qt::Key_Left    ? std::optional(NavDir::left)
                                      : key == Qt::Key_Right ? std::optional(NavDir::right)
                                      : key == Qt::Key_Up    ? std::optional(NavDir::up)
                                      : key == Qt::Key_Down  ? std::optional(NavDir::down)
                                                             : std::nullopt;
    if (dir) {
      rearrange_target_ = neighborIndex(tileCount(), rearrange_target_, *dir);
      update();
      return KeyResult::Handled;
    }
    if (select) {
      exitRearrange(true);
      return KeyResult::Handled;
    }
    if (back) {
      exitRearrange(false);
      return KeyResult::Handled;
    }
  }
  const int n = tileCount();
  if (key == Qt::Key_Left) {
    // Steps through the tile order and wraps, whatever the grid's shape: with four tiles, Left
    // from 0 goes to 3. Adding n keeps the left operand of % from being negative.
    switchActive((active_ + n - 1) % n);
    return KeyResult::Handled;
  }
  if (key == Qt::Key_Right) {
    switchActive((active_ + 1) % n);
    return KeyResult::Handled;
  }
  if (select) {
    showToastShort(&context_, QStringLiteral("Play/Pause on active tile"));
    return KeyResult::Handled;
  }
  if (back) {
    if (preview_) {
      leavePreview();
    } else {
      confirm_visible_ = true;
      // The dialog opens on Cancel, so a second Select by habit does not end multiview.
      confirm_exit_focused_ = false;
      update();
    }
    return KeyResult::Handled;
  }
  if (!preview_ && (key == Qt::Key_Up || key == Qt::Key_Down)) {
    handleUpDown(key == Qt::Key_Up ? NavDir::up : NavDir::down);
    return KeyResult::Handled;
  }
  return KeyResult::Ignored;
}

// Call after each change to tiles_: the globals hold a copy, with the ids in tile order, that does
// not follow by itself.
void MultiViewOverlay::syncTileCount() {
  auto& g = globals(context_);
  g.mvTileCount = tileCount();
  g.mvTileStreamIds.clear();
  for (const Tile& tile : tiles_) g.mvTileStreamIds << tile.streamId;
}

void MultiViewOverlay::onAdded() {
  auto& notifier = globals(context_).mvAddedNotifier;
  if (!notifier.value()) return;
  // Consumes the pick. Should the reset call this listener again, the empty value ends that call
  // at the test above.
  notifier.setValue(std::nullopt);
  // With a full grid the pick is dropped, though the notifier has been reset all the same.
  if (tileCount() < kMaxTiles) tiles_.push_back({false, globals(context_).mvPickedStreamId});
  syncTileCount();
  // The pick put the controls away; the user's next key wants them back.
  if (!panel_visible_) panel_hid_itself_ = true;
  update();
}

void MultiViewOverlay::onReplaced() {
  auto& notifier = globals(context_).mvReplacedNotifier;
  if (!notifier.value()) return;
  notifier.setValue(std::nullopt);
  // Changes the stream id alone, so the tile keeps its place and its other data.
  if (active_ >= 0 && active_ < tileCount()) tiles_[active_].streamId = globals(context_).mvPickedStreamId;
  syncTileCount();
  if (!panel_visible_) panel_hid_itself_ = true;
  update();
}

void MultiViewOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect frame = frameRect();
  if (!frame.isEmpty()) {
    QPen pen(rearrange_ ? QColor(Qt::yellow) : kAccent, rearrange_ ? 2 : 3);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame.adjusted(1, 1, -2, -2));
  }
  if (panel_visible_) {
    const int buttonW = 130, buttonH = 44, gap = 8;
    // Six buttons and five gaps make 820 pixels, so a view 1280 wide starts the row at x = 230.
    const int total = kPanelActions * buttonW + (kPanelActions - 1) * gap;
    int x = (width() - total) / 2;
    const int y = 20;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 180));
    p.drawRoundedRect(QRect(x - 12, y - 10, total + 24, buttonH + 20), 10, 10);
    for (int i = 0; i < kPanelActions; ++i) {
      const auto action = static_cast<PanelAction>(i);
      const QRect box(x, y, buttonW, buttonH);
      // The opacity covers the button's box, border and text, and lasts until changed, hence the
      // reset to 1.0 after the loop.
      p.setOpacity(actionEnabled(action) ? 1.0 : 0.5);
      p.setBrush(QColor(40, 40, 40));
      p.setPen(i == panel_index_ ? QPen(kAccent, 2) : Qt::NoPen);
      p.drawRoundedRect(box, 6, 6);
      p.setPen(Qt::white);
      p.drawText(box, Qt::AlignCenter, actionText(action));
      x += buttonW + gap;
    }
    p.setOpacity(1.0);
  }
  if (rearrange_) {
    p.setPen(Qt::white);
    p.drawText(QRect(0, height() - 60, width(), 40), Qt::AlignCenter,
               QStringLiteral("Choose destination (arrows). Select = Move, Back = Cancel"));
  }
  if (confirm_visible_) {
    const QRect box(width() / 2 - 220, height() / 2 - 90, 440, 180);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30, 240));
    p.drawRoundedRect(box, 10, 10);
    p.setPen(Qt::white);
    QFont bold = p.font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(box.adjusted(20, 16, -20, -120), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Exit Multi-View?"));
    // Goes back to the widget's own font, or the question and the button labels would be bold too.
    p.setFont(font());
    p.drawText(box.adjusted(20, 60, -20, -70), Qt::AlignLeft | Qt::TextWordWrap,
               QStringLiteral("You have multiple videos playing. Exit multi-view mode?"));
    // Cancel ends 125 pixels left of the box's right edge and Exit begins at 112, which leaves a
    // gap of 12 between the two.
    const QRect cancel(box.right() - 220, box.bottom() - 56, 96, 40);
    const QRect exit(box.right() - 112, box.bottom() - 56, 96, 40);
    p.setPen(!confirm_exit_focused_ ? QPen(kAccent, 2) : Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    p.drawRoundedRect(cancel, 6, 6);
    p.setPen(confirm_exit_focused_ ? QPen(kAccent, 2) : Qt::NoPen);
    p.drawRoundedRect(exit, 6, 6);
    p.setPen(Qt::white);
    p.drawText(cancel, Qt::AlignCenter, QStringLiteral("Cancel"));
    p.drawText(exit, Qt::AlignCenter, QStringLiteral("Exit"));
  }
}

// Made without a parent; once the caller gives it one, event() starts following that parent's
// size.
MultiViewView* makeMultiViewOverlay(toolkit::WindowContext& context) { return new MultiViewOverlay(context); }

}  // namespace app

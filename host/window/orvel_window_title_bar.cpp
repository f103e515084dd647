// The title band of OrvelWindow: its controls, menus, search box, volume and
// the fullscreen auto-hide.
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWindow>

#include "window/orvel_window.h"
#include "window/title_band_geometry.h"
#include "window/window_menus.h"
#include "window/window_registry.h"
#include "host_log.h"
#include "player_channel/player_channel.h"


namespace orvel::window {
namespace {

// Counted in pixels from the window's top, inclusive: y = 50 is inside and 51 is outside. It
// reaches below the 30-pixel band, so a pointer slipping just under the buttons does not start the
// countdown to hide.
constexpr int kTopAreaHeight = 50;

}  // namespace

// Called from the constructor, before the player and the engine exist, so the handlers connected
// here must cope with their absence when they run. The widgets are children of the window, which
// deletes them.
void OrvelWindow::CreateCustomTitleBar() {
  appIcon_ = new QLabel(this);
  appIcon_->setGeometry(8, 7, 16, 16);
  QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) appIcon_->setPixmap(icon.pixmap(16, 16));
  titleLabel_ = new QLabel("Orvel", this);
  titleLabel_->setGeometry(32, 6, 50, 18);
  titleLabel_->setStyleSheet("color: white;");
  fileButton_ = new BandButton(kFileMenuCommand, "File", this);
  fileButton_->setGeometry(90, 5, 35, 20);
  helpButton_ = new BandButton(kHelpMenuCommand, "Help", this);
  helpButton_->setGeometry(135, 5, 35, 20);
  searchBox_ = new QLineEdit(this);
  searchBox_->setObjectName("SearchBox");
  searchBox_->setPlaceholderText("Search");
  searchBox_->setMaxLength(1023);
  // Only a click focuses the box; the Tab key does not move into it.
  searchBox_->setFocusPolicy(Qt::ClickFocus);
  searchBox_->setStyleSheet(
      "QLineEdit { color: white; background: rgb(70,70,95); border: 1px solid rgb(40,40,60); padding: 0 2px; }");
  closeButton_ = new BandButton(kCloseCommand, {}, this);
  maximizeButton_ = new BandButton(kMaximizeCommand, {}, this);
  minimizeButton_ = new BandButton(kMinimizeCommand, {}, this);
  speakerIcon_ = new SpeakerIcon(this);
  volumeControl_ = new VolumeControl(this);
  volumeControl_->setObjectName("VolumeControl");

  // File and Help open menus; the other buttons send their id through HandleMenuCommand, the same
  // path as menu entries.
  for (BandButton* button : {fileButton_, helpButton_, closeButton_, maximizeButton_, minimizeButton_}) {
    connect(button, &QAbstractButton::clicked, this, [this, button] {
      if (button == fileButton_)
        ShowFileMenu();
      else if (button == helpButton_)
        ShowHelpMenu();
      else
        HandleMenuCommand(button->id());
    });
  }
  // Each change restarts the single shot: three letters typed 200 ms apart give one message, 500
  // ms after the third.
  searchDebounceTimer_.setSingleShot(true);
  searchDebounceTimer_.setInterval(500);
  connect(searchBox_, &QLineEdit::textChanged, this, [this] {
    searchDebounceTimer_.start();  // restarts a running one
    HOST_DEBUG("HandleSearchInput: Debounce timer set (500ms)");
  });
  connect(&searchDebounceTimer_, &QTimer::timeout, this, &OrvelWindow::OnSearchDebounce);

  connect(volumeControl_, &VolumeControl::pressedAt, this, [this](int x) {
    // Set before the click is handled, because HandleVolumeClick passes this flag on to the
    // control's display.
    isDraggingVolume_ = true;
    HandleVolumeClick(x, 0);
  });
  connect(volumeControl_, &VolumeControl::draggedTo, this, [this](int x) {
    if (isDraggingVolume_) HandleVolumeClick(x, 0);
  });
  connect(volumeControl_, &VolumeControl::released, this, [this] {
    isDraggingVolume_ = false;
    // Redraws the unchanged volume with the dragging state off.
    volumeControl_->SetDisplay(displayedVolume_, false);
    ReturnFocusToView();
  });

  // A second source of pointer positions beside mouse events, so the band still reacts when no
  // move event arrives. ToggleFullscreen starts and stops it.
  mouseTrackingTimer_.setInterval(100);
  connect(&mouseTrackingTimer_, &QTimer::timeout, this, [this] {
    if (isFullscreen_) TrackFullscreenPointer(mapFromGlobal(QCursor::pos()).y());
  });
  autoHideTimer_.setSingleShot(true);
  autoHideTimer_.setInterval(3000);
  connect(&autoHideTimer_, &QTimer::timeout, this, [this] {
    // Outside fullscreen the band must stay, so a timeout that comes late does nothing.
    if (!isFullscreen_) return;
    StopTitleBarAutoHideTimer();
    HideTitleBarControls();
  });
  LayoutTitleBarControls();
}

// Everything that shows and hides with the band. A new control has to be added here too, or it
// will not follow the others.
std::vector<QWidget*> OrvelWindow::TitleBarControls() const {
  return {closeButton_, maximizeButton_, minimizeButton_, searchBox_, fileButton_,
          helpButton_,  volumeControl_,  speakerIcon_,    appIcon_,   titleLabel_};
}

void OrvelWindow::LayoutTitleBarControls() {
  // Null until CreateCustomTitleBar has made the controls, so an earlier layout request is
  // ignored. The icon, title, File and Help keep fixed places and are not moved here.
  if (!closeButton_) return;
  TitleBandLayout layout = LayoutTitleBand(width());
  closeButton_->setGeometry(layout.closeButton);
  maximizeButton_->setGeometry(layout.maximizeButton);
  minimizeButton_->setGeometry(layout.minimizeButton);
  searchBox_->setGeometry(layout.searchBox);
  speakerIcon_->setGeometry(layout.speakerIcon);
  volumeControl_->setGeometry(layout.volumeControl);
}

void OrvelWindow::ShowTitleBarControls() {
  if (titleBarControlsVisible_) return;
  for (QWidget* control : TitleBarControls()) control->show();
  // Must be set before the sync, because VideoArea reads it: in fullscreen on a 1080-pixel-high
  // window, the video and UI layer then start at y = 30 and are 1050 high.
  titleBarControlsVisible_ = true;
  SyncVexelOverlayPosition();
}

void OrvelWindow::HideTitleBarControls() {
  if (!titleBarControlsVisible_) return;
  for (QWidget* control : TitleBarControls()) control->hide();
  // Also set before the sync, so that in fullscreen the video and UI layer take the full height
  // again.
  titleBarControlsVisible_ = false;
  SyncVexelOverlayPosition();
}

void OrvelWindow::SetTitleBandShown(bool shown) {
  // In a normal window the band is permanent, so requests from outside are ignored.
  if (!isFullscreen_) return;
  if (shown)
    ShowTitleBarControls();
  else
    HideTitleBarControls();
}

// Fed by mouse events and by the polling timer, so it must tolerate repeated calls with the same
// position. A negative y, with the pointer above the window, changes nothing.
void OrvelWindow::TrackFullscreenPointer(int y) {
  if (y >= 0 && y <= kTopAreaHeight) {
    if (!isMouseInTopArea_) {
      isMouseInTopArea_ = true;
      ShowTitleBarControls();
    }
    // Coming back to the top before the 3 seconds are over cancels the pending hide.
    StopTitleBarAutoHideTimer();
  } else if (y > kTopAreaHeight && isMouseInTopArea_) {
    // Clearing the flag lets the countdown start only once per exit. Otherwise each 100 ms poll
    // below the area would restart the 3-second timer and the band would never hide.
    isMouseInTopArea_ = false;
    StartTitleBarAutoHideTimer();
  }
}

void OrvelWindow::StartTitleBarAutoHideTimer() { autoHideTimer_.start(); }

void OrvelWindow::StopTitleBarAutoHideTimer() { autoHideTimer_.stop(); }

// Reads the box when the timer fires, so the UI gets the latest text. An emptied box is sent as a
// null value rather than an empty string, and after the window has released its handler the change
// is dropped.
void OrvelWindow::OnSearchDebounce() {
  QString text = searchBox_->text();
  if (!channelHandler_) return;
  // The host leaves the focus alone; the UI decides.
  channelHandler_->Invoke(player_channel::event::kSearchQueryChanged,
                          text.isEmpty() ? toolkit::codec::EncodableValue()
                                         : toolkit::codec::EncodableValue(text.toStdString()));
}

// Also runs for every drag step. The displayed volume changes even when there is no player, since
// ApplyVolume then only logs a warning.
void OrvelWindow::HandleVolumeClick(int x, int) {
  displayedVolume_ = VolumeFromClick(x);
  ApplyVolume(displayedVolume_);
  volumeControl_->SetDisplay(displayedVolume_, isDraggingVolume_);
  HOST_DEBUG("Volume changed to: %d%%", displayedVolume_);
}

void OrvelWindow::ApplyVolume(int volume) {
  if (!vlcPlayer_.player) {
    HOST_WARNING("VLC player not available for volume control");
    return;
  }
  vlcPlayer_.player->SetVolume(volume);
  HOST_DEBUG("VLC volume set to: %d", volume);
}

void OrvelWindow::ShowMenu(QMenu* menu, QWidget* under) {
  connect(menu, &QMenu::triggered, this, [this](QAction* action) { HandleMenuCommand(action->data().toInt()); });
  // Deletion is deferred because the menu is still inside its own hide handling when this signal
  // fires. Once it is gone, the guarded pointer openMenu_ becomes null by itself.
  connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  // Closing the previous menu also triggers its deletion, so at most one menu stays open per
  // window.
  if (openMenu_) openMenu_->close();
  openMenu_ = menu;
  // Not exec(): the GUI thread keeps serving every window while the menu is open.
  menu->popup(under->mapToGlobal(QPoint(0, under->height())));
}

void OrvelWindow::ShowFileMenu() {
  // Built anew at each opening, so the entries reflect the current settings and window count.
  FileMenuState state;
  state.settings = &settings_;
  state.windowAlwaysOnTop = windowAlwaysOnTop_;
  state.fullscreen = isFullscreen_;
  state.severalActiveWindows = registry_.ActiveWindowCount() > 1;
  ShowMenu(BuildFileMenu(this, state), fileButton_);
}

void OrvelWindow::ShowHelpMenu() { ShowMenu(BuildHelpMenu(this), helpButton_); }

void OrvelWindow::HandleMenuCommand(int command) {
  HOST_DEBUG("HandleMenuCommand: Received command %d", command);
  switch (command) {
    case kMinimizeCommand:
      showMinimized();
      break;
    case kMaximizeCommand:
    // Maximize has no state of its own here: the button and the fullscreen entry both toggle
    // fullscreen.
    case kFullscreenCommand:
      ToggleFullscreen();
      break;
    case kCloseCommand:
    // Both commands close just this window; closeEvent ends the application when no active window
    // remains.
    case kExitCommand:
      // Posted: the menu or button that asked must finish first.
      QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
      break;
    case kNewWindowCommand:
      registry_.CreateNewWindow(this);
      break;
    case kSettingsCommand:
      if (channelHandler_) channelHandler_->Invoke(player_channel::event::kSettingsRequested);
      break;
    case kAboutCommand:
      if (channelHandler_) channelHandler_->Invoke(player_channel::event::kAboutRequested);
      break;
    case kAlwaysOnTopCommand:
      settings_.alwaysOnTop = !settings_.alwaysOnTop;
      // ApplyTopmost combines the shared and the per-window flag, so switching the shared one off
      // leaves this window on top if its own flag is set.
      ApplyTopmost();
      HOST_INFO("%s", settings_.alwaysOnTop ? "Always on top enabled" : "Always on top disabled");
      SaveSettings();
      break;
    case kThisWindowOnTopCommand:
      // Toggled even while the shared setting is on; the choice then shows once that setting is
      // switched off. It belongs to this window and is not saved.
      windowAlwaysOnTop_ = !windowAlwaysOnTop_;
      if (settings_.alwaysOnTop) {
        HOST_INFO("Global always on top is enabled - window-specific setting has no effect");
        break;
      }
      ApplyTopmost();
      break;
    default:
      // The return value tells whether the id was a known preference, so an unknown command does
      // not cause a save.
      if (ApplyPreferenceCommand(settings_, command))
        SaveSettings();
      else
        HOST_WARNING("HandleMenuCommand: Unknown command %d", command);
  }
  ReturnFocusToView();
}

void OrvelWindow::ReturnFocusToView() {
  if (searchBox_ && searchBox_->hasFocus()) return;
  // To the UI's own focused element: the layer's root hears no screen's keys.
  FocusUiLayer(Qt::OtherFocusReason);
}

// Returns true when the press is used up. eventFilter calls it as well, for presses on the resize
// edges that land on the UI layer.
bool OrvelWindow::StartFrameAction(QPoint position, QPoint globalPosition) {
  HitZone zone = TitleBandHitTest(position.x(), position.y(), width(), height());
  QWindow* handle = windowHandle();
  if (IsResizeZone(zone) && !isFullscreen_) {
    if (handle) handle->startSystemResize(ResizeEdges(zone));
    return true;
  }
  // In fullscreen the window neither moves nor resizes, so the press goes on to normal handling.
  if (zone != HitZone::caption || isFullscreen_) return false;
  // If the platform cannot move the window itself, mouse moves do it. With the window at (400,
  // 300) and a press at (500, 310), the offset is (100, 10); a pointer at (550, 330) then places
  // the window at (450, 320).
  if (!handle || !handle->startSystemMove()) {
    isDraggingWindow_ = true;
    dragOffset_ = globalPosition - pos();
  }
  return true;
}

void OrvelWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton &&
      StartFrameAction(event->position().toPoint(), event->globalPosition().toPoint()))
    return;
  QWidget::mousePressEvent(event);
}

void OrvelWindow::mouseMoveEvent(QMouseEvent* event) {
  // A manual drag takes the event entirely, so the window follows the pointer and nothing else
  // reacts.
  if (isDraggingWindow_) {
    move(event->globalPosition().toPoint() - dragOffset_);
    return;
  }
  if (isFullscreen_) TrackFullscreenPointer(event->position().toPoint().y());
  QWidget::mouseMoveEvent(event);
}

void OrvelWindow::mouseReleaseEvent(QMouseEvent* event) {
  // Ends a manual drag; it has no effect when the platform did the moving, as the flag was not set
  // then.
  isDraggingWindow_ = false;
  ReturnFocusToView();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace orvel::window

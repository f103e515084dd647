#pragma once
// One top-level window of the host: a frameless Qt window with the 30-pixel
// title band at the top, the player's video below it and the UI engine's
// transparent view stacked exactly over the video.
//
// The band carries the icon and title, the File and Help menus, the search
// box (its text reaches the UI 500 ms after the last change), the volume
// control and the caption buttons; dragging the band moves the window and the
// frame resizes it. In fullscreen the band hides and comes back while the
// pointer is within 50 px of the top, hiding again 3 s after it leaves. The
// shared settings (always on top, player preferences) load at start-up and
// save after every menu change and when the window closes.
//
// Each window owns its player, its UI engine, its main-channel handler and
// its thumbnail channel, and destroys them in the order handler, thumbnails,
// engine, player (the channels use the engine's messenger). A closed window
// releases them right after its close event and stays in the registry, hidden, until the
// process shuts down. GUI thread only.

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "channel/handler_window.h"
#include "channel/method_channel_handler.h"
#include "window/vexel_engine.h"
#include "thumbnail/vod_thumbnail_worker_plugin.h"
#include "window/title_band_controls.h"
#include "window/window_player.h"
#include "window/window_settings.h"

namespace orvel::window {

class WindowRegistry;

// A request to open one more window, posted to any window of the process.
inline const QEvent::Type kNewWindowEventType = static_cast<QEvent::Type>(QEvent::User + 1);

class OrvelWindow : public QWidget, public channel::HandlerWindow {
  Q_OBJECT

 public:
  static constexpr int kTitleBandHeight = 30;

  OrvelWindow(WindowRegistry& registry, PlayerFactory playerFactory, std::filesystem::path dataDirectory);
  ~OrvelWindow() override;

  // Player, UI engine and channel handler; false after a logged failure.
  bool Initialize();

  void ToggleFullscreen() override;
  channel::Rect VideoArea() const override;
  // The band is hidden in fullscreen until the pointer asks for it.
  void SetTitleBandShown(bool shown);

  // Runs a band or menu command by its id; unknown ids are logged.
  void HandleMenuCommand(int command);
  // Open the menus under their buttons without blocking; the open menu is
  // OpenMenu() until it closes.
  void ShowFileMenu();
  void ShowHelpMenu();
  QMenu* OpenMenu() const { return openMenu_; }
  void ShowTitleBarControls();
  void HideTitleBarControls();
  // x, y relative to the volume control; only x counts.
  void HandleVolumeClick(int x, int y);
  void ApplyVolume(int volume);
  void LoadSettings();
  void SaveSettings();

  // Where the shared settings live; tests point it elsewhere before Initialize.
  void SetSettingsPath(const QString& path) { settingsPath_ = path; }
  const WindowSettings& Settings() const { return settings_; }
  bool WindowAlwaysOnTop() const { return windowAlwaysOnTop_; }
  bool TitleBarControlsVisible() const { return titleBarControlsVisible_; }
  int DisplayedVolume() const { return displayedVolume_; }
  QLineEdit* SearchBox() const { return searchBox_; }
  VolumeControl* VolumeControlWidget() const { return volumeControl_; }

  bool IsFullscreen() const { return isFullscreen_; }
  bool IsClosing() const { return isClosing_; }
  channel::MethodChannelHandler* ChannelHandler() const { return channelHandler_.get(); }
  VexelEngine* Engine() const { return vexelEngine_.get(); }
  channel::PlayerControl* Player() const { return vlcPlayer_.player.get(); }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool InitializeVLC();
  bool InitializeVexel();
  void SyncVexelOverlayPosition();
  // Gives the UI layer the keys without taking them from the element inside
  // it that has the focus.
  void FocusUiLayer(Qt::FocusReason reason);
  void ReleaseEngineAndPlayer();
  // Whether the UI has something open above the video that Escape closes.
  bool UiTakesBackKey() const;

  void CreateCustomTitleBar();
  void LayoutTitleBarControls();
  std::vector<QWidget*> TitleBarControls() const;
  void OnSearchDebounce();
  void TrackFullscreenPointer(int y);
  void StartTitleBarAutoHideTimer();
  void StopTitleBarAutoHideTimer();
  void ShowMenu(QMenu* menu, QWidget* under);
  void ApplyTopmost();
  void ReturnFocusToView();
  // Press on the window at client point `position`: move, resize or nothing.
  bool StartFrameAction(QPoint position, QPoint globalPosition);

  WindowRegistry& registry_;
  PlayerFactory playerFactory_;
  std::filesystem::path dataDirectory_;
  // Destroyed in reverse order of declaration: handler, thumbnails, engine, player.
  WindowPlayer vlcPlayer_;
  std::unique_ptr<VexelEngine> vexelEngine_;
  std::unique_ptr<vod_thumbnail::VodThumbnailWorkerPlugin> thumbnailPlugin_;
  std::unique_ptr<channel::MethodChannelHandler> channelHandler_;
  bool isFullscreen_ = false;
  bool titleBarControlsVisible_ = true;
  bool isClosing_ = false;

  // The band's controls, children of the window.
  QLabel* appIcon_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  BandButton* fileButton_ = nullptr;
  BandButton* helpButton_ = nullptr;
  QLineEdit* searchBox_ = nullptr;
  BandButton* closeButton_ = nullptr;
  BandButton* maximizeButton_ = nullptr;
  BandButton* minimizeButton_ = nullptr;
  SpeakerIcon* speakerIcon_ = nullptr;
  VolumeControl* volumeControl_ = nullptr;
  QPointer<QMenu> openMenu_;

  QTimer searchDebounceTimer_;
  QTimer mouseTrackingTimer_;
  QTimer autoHideTimer_;
  bool isMouseInTopArea_ = false;
  int displayedVolume_ = 100;
  bool isDraggingVolume_ = false;
  // Moving by mouse deltas where no window manager moves the window.
  bool isDraggingWindow_ = false;
  QPoint dragOffset_;

  QRect savedWindowRect_;
  QString settingsPath_ = WindowSettingsPath();
  WindowSettings settings_;
  bool windowAlwaysOnTop_ = false;
};

}  // namespace orvel::window

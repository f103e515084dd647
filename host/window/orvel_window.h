#pragma once
// One top-level window of the host: a frameless Qt window with the 30-pixel
// title band at the top, the player's video below it and the UI engine's
// transparent view stacked exactly over the video.
//
// Each window owns its player, its UI engine and its main-channel handler,
// and destroys them in the order handler, engine, player (the handler uses
// the engine's messenger and the player). A closed window releases all three
// right after its close event and stays in the registry, hidden, until the
// process shuts down. GUI thread only.

#include <QEvent>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "channel/handler_window.h"
#include "channel/method_channel_handler.h"
#include "window/vexel_engine.h"
#include "window/window_player.h"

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

 private:
  bool InitializeVLC();
  bool InitializeVexel();
  void SyncVexelOverlayPosition();
  void ReleaseEngineAndPlayer();

  WindowRegistry& registry_;
  PlayerFactory playerFactory_;
  std::filesystem::path dataDirectory_;
  // Destroyed in reverse order of declaration: handler, engine, player.
  WindowPlayer vlcPlayer_;
  std::unique_ptr<VexelEngine> vexelEngine_;
  std::unique_ptr<channel::MethodChannelHandler> channelHandler_;
  bool isFullscreen_ = false;
  bool titleBarControlsVisible_ = true;
  bool isClosing_ = false;
};

}  // namespace orvel::window

#include "window/orvel_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "platform/database_key_store.h"
#include "platform/keep_awake.h"
#include "platform/process_recovery.h"
#include "thumbnail/libvlc_frame_grabber.h"
#include "embedding/back_key_owner.h"
#include "window/title_band_geometry.h"
#include "window/window_placement.h"
#include "window/window_registry.h"

#include "host_log.h"

namespace orvel::window {

OrvelWindow::OrvelWindow(WindowRegistry& registry, PlayerFactory playerFactory, std::filesystem::path dataDirectory)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      registry_(registry),
      playerFactory_(std::move(playerFactory)),
      dataDirectory_(std::move(dataDirectory)) {
  setWindowTitle("Orvel");
  setObjectName("OrvelWindow");
  // The default size is in logical pixels: at a large scale factor it can be
  // bigger than the screen, and the band's buttons would open off it.
  const QRect work = screen() ? screen()->availableGeometry() : QRect();
  setMinimumSize(work.isEmpty() ? QSize(640, 360) : QSize(640, 360).boundedTo(work.size()));
  resize(FitIntoWorkArea(QRect(QPoint(), QSize(1280, 720)), work).size());
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  CreateCustomTitleBar();
}

OrvelWindow::~OrvelWindow() {
  HOST_DEBUG("~OrvelWindow: Destructor called for window %p shutting down: %d", static_cast<void*>(this),
             registry_.IsShuttingDown());
  if (qApp) qApp->removeEventFilter(this);
  if (!registry_.IsShuttingDown()) registry_.UnregisterWindow(this);
  ReleaseEngineAndPlayer();
}

bool OrvelWindow::Initialize() {
  if (!InitializeVLC()) {
    HOST_ERROR("OrvelWindow::InitializeVLC() failed");
    return false;
  }
  if (!InitializeVexel()) {
    HOST_ERROR("OrvelWindow::InitializeVexel() failed");
    return false;
  }
  // F11 and Escape must reach the window even while the UI view has the focus.
  qApp->installEventFilter(this);
  SyncVexelOverlayPosition();
  LoadSettings();
  return true;
}

bool OrvelWindow::InitializeVLC() {
  if (!playerFactory_) return false;
  vlcPlayer_ = playerFactory_(this);
  if (!vlcPlayer_.player) return false;
  if (vlcPlayer_.video) vlcPlayer_.video->lower();
  return true;
}

bool OrvelWindow::InitializeVexel() {
  HOST_INFO("OrvelWindow::InitializeVexel() started");
  vexelEngine_ = std::make_unique<VexelEngine>();
  if (!vexelEngine_->Initialize(this, dataDirectory_)) {
    HOST_ERROR("Vexel engine initialization failed");
    return false;
  }
  // The first window to start its UI, before any is registered, is the master.
  bool isMaster = registry_.empty();
  channel::HandlerLinks links;
  links.messenger = vexelEngine_->GetMessenger();
  links.player = vlcPlayer_.player.get();
  links.view = vexelEngine_.get();
  links.window = this;
  links.peers = &registry_;
  const auto holder = reinterpret_cast<uintptr_t>(this);
  links.keepAwake = [holder](bool on) { platform::KeepAwake::Instance().SetHeld(holder, on); };
  links.databaseKey = []() -> std::optional<std::vector<uint8_t>> {
    return platform::DatabaseKeyStore().GetOrCreateKey();
  };
  links.recovery = platform::ProcessRecovery::ForProcess();
  channelHandler_ = std::make_unique<channel::MethodChannelHandler>(std::move(links), isMaster);
  HOST_INFO("Method channel handler created successfully");
  if (auto* messenger = vexelEngine_->GetMessenger())
    thumbnailPlugin_ = std::make_unique<vod_thumbnail::VodThumbnailWorkerPlugin>(
        *messenger, std::make_unique<vod_thumbnail::LibVlcFrameGrabber>());
  return channelHandler_->HasChannel();
}

channel::Rect OrvelWindow::VideoArea() const {
  // The band takes the top only while it is shown; the video and the UI
  // layer always share one rectangle.
  int offset = isFullscreen_ && !titleBarControlsVisible_ ? 0 : kTitleBandHeight;
  return {0, offset, width(), std::max(0, height() - offset)};
}

void OrvelWindow::SyncVexelOverlayPosition() {
  channel::Rect area = VideoArea();
  if (vlcPlayer_.player) vlcPlayer_.player->Resize(area.x, area.y, area.width, area.height);
  if (vexelEngine_ && vexelEngine_->View()) {
    QWidget* view = vexelEngine_->View();
    view->setGeometry(area.x, area.y, area.width, area.height);
    view->raise();
    if (isActiveWindow()) FocusUiLayer(Qt::OtherFocusReason);
  }
  update(0, 0, width(), kTitleBandHeight);
}

bool OrvelWindow::event(QEvent* event) {
  if (event->type() == kNewWindowEventType) {
    HOST_INFO("=== RECEIVED NEW WINDOW REQUEST === windows before: %zu", registry_.size());
    registry_.CreateNewWindow(this);
    HOST_INFO("windows after: %zu", registry_.size());
    return true;
  }
  return QWidget::event(event);
}

bool OrvelWindow::eventFilter(QObject* watched, QEvent* event) {
  QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::MouseMove && type != QEvent::MouseButtonPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return false;
  if (type == QEvent::MouseMove && widget != this) {
    // The video and the UI layer cover the window: their pointer moves count too.
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (isFullscreen_) TrackFullscreenPointer(mapFromGlobal(mouse->globalPosition()).toPoint().y());
    return false;
  }
  if (type == QEvent::MouseButtonPress && widget != this) {
    // The frame's resize edges lie over the UI layer too.
    auto* mouse = static_cast<QMouseEvent*>(event);
    QPoint global = mouse->globalPosition().toPoint();
    QPoint local = mapFromGlobal(global);
    if (mouse->button() == Qt::LeftButton && !isFullscreen_ &&
        IsResizeZone(TitleBandHitTest(local.x(), local.y(), width(), height())))
      return StartFrameAction(local, global);
    return false;
  }
  if (type != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_F11) {
    ToggleFullscreen();
    return true;
  }
  if (key->key() == Qt::Key_Escape && isFullscreen_) {
    // What is open above the video closes first; only the bare video's
    // Escape leaves full screen.
    if (UiTakesBackKey()) {
      HOST_INFO("Escape in fullscreen: the UI has something open above the video - forwarded to the UI");
      return false;
    }
    HOST_INFO("Escape in fullscreen: nothing open above the video - exiting fullscreen");
    ToggleFullscreen();
    return true;
  }
  return false;
}

bool OrvelWindow::UiTakesBackKey() const {
  QWidget* view = vexelEngine_ ? vexelEngine_->View() : nullptr;
  QObject* owner = view ? view->findChild<QObject*>(toolkit::embedding::kBackKeyOwnerName,
                                                    Qt::FindDirectChildrenOnly)
                        : nullptr;
  bool takes = false;
  if (owner && !QMetaObject::invokeMethod(owner, toolkit::embedding::kTakesBackKeyMethod, Qt::DirectConnection,
                                          Q_RETURN_ARG(bool, takes)))
    HOST_WARNING("Escape in fullscreen: the UI's back key owner did not answer");
  return takes;
}

void OrvelWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Keys belong to the UI whenever the window is active.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FocusUiLayer(Qt::ActiveWindowFocusReason);
}

void OrvelWindow::FocusUiLayer(Qt::FocusReason reason) {
  if (!vexelEngine_ || !vexelEngine_->View()) return;
  QWidget* view = vexelEngine_->View();
  QWidget* focused = focusWidget();
  // The title band's search box keeps the keyboard: a click into it may be
  // what activated the window, and the user is about to type.
  if (focused && focused == searchBox_) return;
  if (focused && (focused == view || view->isAncestorOf(focused))) {
    // The UI chose its own focused element (a list, a field): keep it, or
    // keys after a resize or a switch back to the window go to the layer's
    // root, where no screen hears them.
    if (!focused->hasFocus()) focused->setFocus(reason);
    return;
  }
  QWidget* inner = view->focusWidget();
  (inner ? inner : view)->setFocus(reason);
}

void OrvelWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutTitleBarControls();
  SyncVexelOverlayPosition();
}

void OrvelWindow::closeEvent(QCloseEvent* event) {
  if (isClosing_) return event->accept();
  HOST_INFO("Close: Window %p close requested", static_cast<void*>(this));
  isClosing_ = true;
  size_t active = registry_.ActiveWindowCount();
  if (active == 0) {
    HOST_INFO("Close: No active windows remain - exiting application");
    QCoreApplication::exit(0);
  } else {
    HOST_INFO("Close: %zu active windows remain - not exiting application", active);
  }
  event->accept();
  SaveSettings();
  if (vlcPlayer_.player) vlcPlayer_.player->StopInternal();
  // After the close event has run its course: nothing of a closed window may
  // keep running (its UI, its timers, its player) while the others go on.
  QMetaObject::invokeMethod(this, [this] { ReleaseEngineAndPlayer(); }, Qt::QueuedConnection);
}

void OrvelWindow::ReleaseEngineAndPlayer() {
  channelHandler_.reset();
  // A closed window keeps no other window's display awake.
  platform::KeepAwake::Instance().SetHeld(reinterpret_cast<uintptr_t>(this), false);
  thumbnailPlugin_.reset();
  vexelEngine_.reset();
  vlcPlayer_.player.reset();
  delete vlcPlayer_.video;
  vlcPlayer_.video = nullptr;
}

void OrvelWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Under the video and the UI layer: black, never garbage.
  painter.fillRect(rect(), Qt::black);
  if (!isFullscreen_ || titleBarControlsVisible_) painter.fillRect(0, 0, width(), kTitleBandHeight, kBandColour);
}

}  // namespace orvel::window

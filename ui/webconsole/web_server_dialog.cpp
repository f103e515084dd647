/*
 * Shows a page with the web console's URL, passcode and QR code. Startup is a chain of futures:
 * the passcode is read or made, copied to the core's settings, the local server's port is fetched,
 * a LAN host is chosen, and the QR address is built from these. Until the chain ends, and after a
 * failure, running_ is false and a plain "not running" layout is painted instead. Painting and
 * button placement both take their geometry from rects(). The ways out share closed_, and the
 * close callback is what removes the route.
 */
#include "webconsole/web_server_dialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>

#include "focus/focus_manager.h"
#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "services/local_vod_proxy_manager.h"
#include "state/app_config_service.h"
#include "state/globals.h"
#include "stores/native_settings_store.h"
#include "theme/fonts.h"
#include "utils/db_paths.h"
#include "utils/logger.h"
#include "webconsole/lan_host.h"
#include "webconsole/qr_code.h"
#include "window_context/window_context.h"
#include "widgets/page_background.h"

namespace app {

using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;

// bounded(36) yields 0 to 35, one index for each of the 26 letters and 10 digits, so the array's
// terminating zero at index 36 is not drawn. The bound must change together with the alphabet.
// Four draws give 36^4 = 1,679,616 possible codes.
QString _generateAuthCode() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  QString code;
  for (int i = 0; i < 4; ++i) code += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(36)]);
  return code;
}

// Wide needs both limits: 900x600 is wide, while 1000x500 falls through to medium for its height.
// Compact depends on the width alone, so 599 pixels is compact at any height and 600 is not.
WebServerLayout layoutFor(const QSize& window) {
  if (window.width() >= 900 && window.height() >= 600) return WebServerLayout::wide;
  if (window.width() < 600) return WebServerLayout::compact;
  return WebServerLayout::medium;
}

// The lambdas keep a plain pointer to the window context, so the returned sources must not be used
// after that context is gone.
WebServerSources WebServerSources::of(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  WebServerSources s;
  s.passcode = [window] { return globals(*window).appConfigService().webServerPassword(); };
  s.storePasscode = [window](const QString& code) { globals(*window).appConfigService().setWebServerPassword(code); };
  s.syncToCore = [window](const QString& code) -> Future<Done> {
    const std::optional<QString> path = nativeSettingsDbPathFromSupportDir(applicationSupportDir());
    // Failing here does not stop the display: _startServerAndUpdateInfo logs a failed sync and
    // still asks for the port.
    if (!path) return Future<Done>::failed({FutureError::Kind::Failed, "no settings database path"});
    logI("WebServerDisplayWidget: Syncing auth code to native settings at " + *path);
    NativeSettingsStore& store = NativeSettingsStore::instance(*window);
    toolkit::Promise<Done> done;
    // The code is written under two keys, one after the other, and the future completes only after
    // the second write. An error in opening or in the first write skips what follows and fails the
    // future, so a failure can leave just the first key updated.
    store.open(*path).then(
        nullptr,
        [&store, code, done](const bool&) {
          store.set("web_server_password", code).then(nullptr, [&store, code, done](const Done&) {
            store.set("webServerPassword", code).then(nullptr, [done](const Done&) { done.complete({}); },
                                                      [done](const FutureError& e) { done.fail(e); });
          }, [done](const FutureError& e) { done.fail(e); });
        },
        [done](const FutureError& e) { done.fail(e); });
    return done.future();
  };
  s.ensurePort = [window] { return LocalVodProxyManager::instance(*window).ensureProxy(); };
  // The proxy installs no callbacks for the UI: remote commands keep coming
  // through the control queue.
  s.setWebPlatformCallbacks = [](const LocalVodProxyPlatformCallbacks&) { return Future<bool>::ready(false); };
  s.interfaces = [] { return systemIpv4Addresses(); };
  return s;
}

// The order matters: the focus nodes, the close button and the overlay listener exist before the
// startup chain begins, because its callbacks lead to rebuild(), which uses the button without a
// null check.
WebServerDisplayWidget::WebServerDisplayWidget(toolkit::WindowContext& context, std::function<void()> onClose,
                                               WebServerSources sources, QWidget* parent)
    : View(parent), context_(context), on_close_(std::move(onClose)), sources_(std::move(sources)) {
  setObjectName("WebServerDisplayWidget");
  // Until the first resize event the root's size stands in for the widget's own, so layoutFor has
  // a real size to choose from.
  window_size_ = context.root()->size();
  Globals& g = globals(context);
  // Set before the listener is added below, so this assignment does not call it.
  g.showInstructionsOverlay.setValue(true);
  root_node_ = new toolkit::FocusScope(this, "WebServerDialogRoot");
  root_node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    // Key releases are left alone, so one press acts once, on the way down.
    if (event.phase == toolkit::KeyPhase::Up) return toolkit::KeyResult::Ignored;
    if (toolkit::isBackKey(event.key) || event.key == Qt::Key_Backspace) {
      _closeInstructions();
      return toolkit::KeyResult::Handled;
    }
    // While the button lacks focus, an arrow or select key only moves focus to it and is consumed,
    // so that press cannot also close the page. Once the button has focus the key is passed on
    // unhandled.
    if (toolkit::isArrowKey(event.key) || toolkit::isSelectKeyEvent(event)) {
      if (close_node_ && close_node_->hasPrimaryFocus()) return toolkit::KeyResult::Ignored;
      if (close_node_) close_node_->requestFocus();
      return toolkit::KeyResult::Handled;
    }
    return toolkit::KeyResult::Ignored;
  });
  auto* button = new QPushButton(toolkit::iconText(0xe5cd) + "  Close", this);
  button->setObjectName("WebServerCloseButton");
  button->setStyleSheet("QPushButton { color: white; background: rgba(255,255,255,30); border-radius: 6px; "
                        "padding: 8px 18px; font-size: 16px; } QPushButton:focus { background: #1e88e5; }");
  close_node_ = new toolkit::FocusNode(button, "WebServerCloseButton");
  close_node_->setAutofocus(true);
  connect(button, &QPushButton::clicked, this, [this] { _closeInstructions(); });
  close_button_ = button;
  // Hidden until rebuild() finds the server running; the not-running layout paints its own
  // "Close".
  close_button_->hide();
  // Handles changes of the flag made elsewhere. When _closeInstructions clears it, closed_ is
  // already true and the branch below does nothing, which keeps the callback from running twice.
  overlay_listener_ = g.showInstructionsOverlay.addListener(this, [this] {
    if (globals(context_).showInstructionsOverlay.value()) {
      setState([] {});
      _scheduleInitialFocus();
    } else if (!closed_) {
      closed_ = true;
      if (on_close_) on_close_();
    }
  });
  _startServerAndUpdateInfo();
  _scheduleInitialFocus();
}

// The flag belongs to the window's globals, not to this widget, so the listener is taken off here;
// its lambda uses this.
WebServerDisplayWidget::~WebServerDisplayWidget() {
  beginDispose();
  toolkit::ChangeNotifier::removeListener(overlay_listener_);
}

// Waits for the end of a frame because the choice depends on whether the button is visible, which
// rebuild() decides. Before the server runs the root node takes the focus, so back keys already
// work; the call after startup then moves it to the button. The QPointer covers a display
// destroyed before the frame ends.
void WebServerDisplayWidget::_scheduleInitialFocus() {
  QPointer<WebServerDisplayWidget> self(this);
  addPostFrameCallback([self] {
    if (!self || !globals(self->context_).showInstructionsOverlay.value()) return;
    if (self->close_node_ && self->close_button_->isVisible()) {
      self->close_node_->requestFocus();
    } else if (self->root_node_->canRequestFocus()) {
      self->root_node_->requestFocus();
    }
  });
}

// Each step starts from the callback of the one before, and each callback checks self first, since
// the display may be closed while a step is pending. A failed port request or callback
// registration ends in failed(); a failed sync does not.
void WebServerDisplayWidget::_startServerAndUpdateInfo() {
  QPointer<WebServerDisplayWidget> self(this);
  // 1. The passcode.
  QString code = sources_.passcode ? sources_.passcode().trimmed() : QString();
  // A stored code of blanks counts as none after trimming. The new code is stored before the sync,
  // so the app setting has it even when the core's copy cannot be written.
  if (code.isEmpty()) {
    code = _generateAuthCode();
    if (sources_.storePasscode) sources_.storePasscode(code);
    logI("WebServerDisplayWidget: Generated web server auth code");
  }
  passcode_ = code;
  // Shared by both outcomes of the sync, and called directly when no sync source is set.
  auto afterSync = [self, code] {
    if (!self) return;
    if (!self->sources_.ensurePort) return self->failed("no local server");
    // 2. The server.
    self->sources_.ensurePort().then(
        nullptr,
        [self](const int& port) {
          if (!self) return;
          // 3. The callbacks; the answer is not used.
          auto next = [self, port](const bool&) {
            if (!self) return;
            // 4, 5. The LAN host, then the display.
            QString host = QStringLiteral("localhost");
            // Failing to list the interfaces costs only the LAN address: the page still comes up,
            // with "localhost" as host.
            try {
              if (self->sources_.interfaces) host = resolveLanHost(self->sources_.interfaces());
            } catch (...) {
              host = QStringLiteral("localhost");
            }
            // The three fields are set before _updateDisplayInfo, which returns without building
            // an address while one of them is missing.
            self->setState([self, port, host] {
              self->port_ = port;
              self->lan_host_ = host;
              self->running_ = true;
              self->_updateDisplayInfo();
            });
            logI(QStringLiteral("WebServerDisplayWidget: Using LocalVodProxy at http://%1:%2").arg(host).arg(port));
            self->_scheduleInitialFocus();
          };
          if (self->sources_.setWebPlatformCallbacks) {
            self->sources_.setWebPlatformCallbacks({}).then(nullptr, next, [self](const FutureError& e) {
              if (self) self->failed(QString::fromStdString(e.message));
            });
          } else {
            next(false);
          }
        },
        [self](const FutureError& error) {
          if (self) self->failed(QString::fromStdString(error.message));
        });
  };
  // Without a sync source the chain goes straight on to the port.
  if (!sources_.syncToCore) return afterSync();
  sources_.syncToCore(code).then(
      nullptr, [afterSync](const Done&) { afterSync(); },
      [afterSync](const FutureError& error) {
        logW("WebServerDisplayWidget: Failed writing auth code to native settings: " +
             QString::fromStdString(error.message));
        afterSync();
      });
}

// Clears what a started server would show, so displayUrl() gives "N/A" and the accessors are
// empty. Only the widget's copy of the passcode goes; the stored setting stays and is read again
// by the next display.
void WebServerDisplayWidget::failed(const QString& error) {
  logE("WebServerDisplayWidget: Failed to start web server: " + error + "\n");
  setState([this] {
    running_ = false;
    port_.reset();
    lan_host_.reset();
    qr_address_.reset();
    passcode_.reset();
  });
}

void WebServerDisplayWidget::_updateDisplayInfo() {
  if (!running_ || !port_ || !lan_host_) return;
  qr_address_ = QStringLiteral("http://%1:%2?code=%3").arg(*lan_host_).arg(*port_).arg(passcode_.value_or(QString()));
  logI("WebServerDisplayWidget: Web console at " + displayUrl());
}

QString WebServerDisplayWidget::displayUrl() const {
  if (!qr_address_) return QStringLiteral("N/A");
  return qr_address_->section('?', 0, 0);
}

// closed_ is set before the flag is cleared, because clearing it runs the overlay listener, which
// would otherwise call on_close_ as well. Later calls return at the first line.
void WebServerDisplayWidget::_closeInstructions() {
  if (closed_) return;
  closed_ = true;
  globals(context_).showInstructionsOverlay.setValue(false);
  if (on_close_) on_close_();
}

void WebServerDisplayWidget::resizeEvent(QResizeEvent*) {
  window_size_ = size();
  // No field changes inside; the call is there to have rebuild() place the button for the new
  // size.
  setState([] {});
}

// The not-running "Close" is painted text rather than a widget, so clicks on it are tested here.
// The rectangle must stay equal to the one paintEvent draws it in. This also covers the time
// before the server has answered.
void WebServerDisplayWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (!running_) {
    // The not-running layout's "Close" button.
    const QRect button(width() / 2 - 60, height() / 2 + 60, 120, 40);
    if (button.contains(event->position().toPoint()) && on_close_ && !closed_) {
      closed_ = true;
      on_close_();
    }
  }
}

// With the overlay flag off only the page background is painted. The QR matrix is encoded anew at
// each paint from qr_address_, so no cached copy can fall behind the address.
void WebServerDisplayWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintPageBackground(p, *this);
  if (!globals(context_).showInstructionsOverlay.value()) return;
  if (!running_) {
    p.setPen(QColor(239, 83, 80));
    p.setFont(toolkit::iconFont(48));
    p.drawText(QRect(0, height() / 2 - 110, width(), 56), Qt::AlignCenter, toolkit::iconText(0xe000));
    p.setPen(Qt::white);
    p.setFont(toolkit::textFont(22, QFont::Bold));
    p.drawText(QRect(0, height() / 2 - 40, width(), 32), Qt::AlignCenter, "Web Server Not Running");
    p.setFont(toolkit::textFont(15));
    p.drawText(QRect(0, height() / 2, width(), 28), Qt::AlignCenter, "The local web server is not available");
    p.setPen(QColor(144, 202, 249));
    p.drawText(QRect(width() / 2 - 60, height() / 2 + 60, 120, 40), Qt::AlignCenter, "Close");
    return;
  }
  const Rects r = rects();
  const WebServerLayout mode = r.mode;
  const QRect qrCard = r.qrCard, infoCard = r.infoCard;
  const QFont urlFont("monospace", 14);
  QFont codeFont("monospace", 40, QFont::Bold);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(qrCard, 10, 10);
  // The 12 pixel inset undoes the 24 that rects() adds to the card, leaving a square of exactly
  // the scaled QR side.
  const QRect qrArea = qrCard.adjusted(12, 12, -12, -12);
  if (!qr_address_) {
    p.fillRect(qrArea, Qt::gray);
    p.setPen(Qt::white);
    p.drawText(qrArea, Qt::AlignCenter, "QR Code");
  } else if (auto matrix = encodeQr(*qr_address_)) {
    paintQr(p, qrArea, *matrix);
  } else {
    p.fillRect(qrArea, QColor(211, 47, 47));
    p.setPen(Qt::white);
    p.drawText(qrArea, Qt::AlignCenter | Qt::TextWordWrap, "Error generating QR code");
    logE("WebServerDisplayWidget: Error generating QR code: the address does not fit a QR code");
  }
  p.setBrush(QColor(255, 255, 255, 24));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(infoCard, 10, 10);
  p.setPen(Qt::white);
  const QString code = passcode_ ? passcode_->toLower() : QStringLiteral("n/a");
  const QRect inner = infoCard.adjusted(20, 16, -20, -16);
  if (mode == WebServerLayout::wide) {
    p.setFont(toolkit::textFont(16, QFont::Bold));
    p.drawText(QRect(inner.left(), inner.top(), 110, 30), Qt::AlignLeft | Qt::AlignBottom, "URL ");
    p.setFont(urlFont);
    p.drawText(QRect(inner.left() + 110, inner.top(), inner.width() - 110, 30), Qt::AlignLeft | Qt::AlignBottom,
               displayUrl());
    p.setFont(toolkit::textFont(16, QFont::Bold));
    p.drawText(QRect(inner.left(), inner.top() + 40, 110, 70), Qt::AlignLeft | Qt::AlignBottom, "Passcode ");
    p.setFont(codeFont);
    p.drawText(QRect(inner.left() + 110, inner.top() + 40, inner.width() - 110, 70), Qt::AlignLeft | Qt::AlignBottom,
               code);
  } else {
    p.setFont(toolkit::textFont(14, QFont::Bold));
    p.drawText(QRect(inner.left(), inner.top(), inner.width(), 20), Qt::AlignLeft, "URL");
    p.setFont(urlFont);
    p.drawText(QRect(inner.left(), inner.top() + 22, inner.width(), 26), Qt::AlignLeft, displayUrl());
    p.setFont(toolkit::textFont(14, QFont::Bold));
    p.drawText(QRect(inner.left(), inner.top() + 56, inner.width(), 20), Qt::AlignLeft, "Passcode");
    p.setFont(codeFont);
    p.drawText(QRect(inner.left(), inner.top() + 78, inner.width(), 70), Qt::AlignLeft, code);
  }
}

// Wide puts the cards side by side, centred as a pair; the other modes stack them from the top.
// For 1920x1080 the scale is 3 and the side 270, so the QR card is 294 square, the info card 600
// wide, the total 942, and the pair starts at x 489, y 393.
WebServerDisplayWidget::Rects WebServerDisplayWidget::rects() const {
  Rects r;
  r.mode = layoutFor(window_size_);
  const WebServerLayout mode = r.mode;
  const int qrSide = mode == WebServerLayout::wide ? 90 : mode == WebServerLayout::compact ? 110 : 140;
  const int limit = mode == WebServerLayout::wide ? 1100 : mode == WebServerLayout::compact ? width() - 32 : 760;
  const int contentWidth = std::min(limit, width() - 32);
  const int left = (width() - contentWidth) / 2;
  // The sizes are logical: a large window scales them so the code reads from afar.
  const int scale = std::max(1, std::min(width(), height()) / 360);
  const int side = qrSide * scale;
  if (mode == WebServerLayout::wide) {
    const int infoWidth = std::min(contentWidth - side - 24 - 48, 600);
    const int total = side + 24 + 48 + infoWidth;
    const int x = (width() - total) / 2;
    const int y = (height() - (side + 24)) / 2;
    r.qrCard = QRect(x, y, side + 24, side + 24);
    r.infoCard = QRect(r.qrCard.right() + 48, y, infoWidth, 150);
  } else {
    // At 800x700 the side is 140 and the content 760 wide from x 20: the QR card is 164 square at
    // x 318, y 24, the info card starts at y 205 and the button at y 396.
    const int gap = mode == WebServerLayout::compact ? 12 : 18;
    r.qrCard = QRect(left + (contentWidth - side - 24) / 2, 24, side + 24, side + 24);
    r.infoCard = QRect(left, r.qrCard.bottom() + gap, contentWidth, 180);
  }
  const QSize hint = close_button_->sizeHint();
  const int bx = mode == WebServerLayout::wide ? r.infoCard.left() : left + (contentWidth - hint.width()) / 2;
  const int by = r.infoCard.bottom() + (mode == WebServerLayout::wide ? 24 : 12);
  r.button = QRect(QPoint(bx, by), hint);
  return r;
}

// The button is visible only with a running server and the overlay flag on. It is placed before it
// is shown, so it does not appear at an old position.
void WebServerDisplayWidget::rebuild() {
  const bool shown = running_ && globals(context_).showInstructionsOverlay.value();
  if (shown) close_button_->setGeometry(rects().button);
  close_button_->setVisible(shown);
  update();
}

void showWebServerDialog(toolkit::WindowContext& context) {
  // The close callback needs the route, but the route exists only once the display has been
  // pushed. Both therefore share this holder, which is filled after the push; its QPointer turns
  // null if the route is destroyed first.
  auto route = std::make_shared<QPointer<toolkit::Route>>();
  auto* display = new WebServerDisplayWidget(
      context,
      [route] {
        if (*route && (*route)->isActive() && (*route)->navigator()) (*route)->navigator()->removeRoute(*route);
      },
      WebServerSources::of(context));
  toolkit::RouteOptions options;
  options.kind = toolkit::RouteKind::Page;  // full screen, over everything
  options.name = "WebServerDialog";
  options.barrierDismissible = false;
  *route = context.navigator().push(display, options);
  // Popping is refused each time and turned into _closeInstructions, whose callback removes the
  // route. So a pop request also clears the overlay flag, and a second one finds closed_ set and
  // does nothing.
  QPointer<WebServerDisplayWidget> shown(display);
  (*route)->setWillPop([shown] {
    if (shown) shown->_closeInstructions();  // the close callback decides
    return false;
  });
}

}  // namespace app

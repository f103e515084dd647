#pragma once
// The web console's address on the television: starts the local server (or
// reuses it), makes sure a passcode exists and is known to the core, finds
// the LAN address and shows the console's URL, the passcode and a QR code
// carrying both ("http://host:port?code=passcode").
//
// The passcode is four characters from [a-z0-9], drawn by the system's
// secure generator; neither it nor the QR address is ever logged. The close
// callback runs at most once, whatever mix of back keys, the close button,
// a refused route pop or the overlay flag turning false asks for it. The
// server stays up when the display closes.
//
// Sources are read at each use; by default the window's services. The
// display must live on a window with a WindowContext. GUI thread only.
#include <functional>
#include <optional>

#include <QPointer>

#include "future/future.h"
#include "view/view.h"

namespace toolkit {
class FocusNode;
class WindowContext;
}  // namespace toolkit

namespace app {

// The callbacks the display offers the local proxy: none (remote commands
// reach the player through the control queue).
struct LocalVodProxyPlatformCallbacks {};

struct WebServerSources {
  std::function<QString()> passcode;                       // the app setting
  std::function<void(const QString&)> storePasscode;       // the app setting's one write path
  // Writes the passcode into the core's settings database.
  std::function<toolkit::Future<toolkit::Done>(const QString&)> syncToCore;
  std::function<toolkit::Future<int>()> ensurePort;        // the local server's port
  std::function<toolkit::Future<bool>(const LocalVodProxyPlatformCallbacks&)> setWebPlatformCallbacks;
  std::function<QList<QStringList>()> interfaces;          // IPv4 addresses per interface

  static WebServerSources of(toolkit::WindowContext& context);
};

QString _generateAuthCode();

enum class WebServerLayout { wide, compact, medium };
WebServerLayout layoutFor(const QSize& window);

class WebServerDisplayWidget : public toolkit::View {
  Q_OBJECT
 public:
  WebServerDisplayWidget(toolkit::WindowContext& context, std::function<void()> onClose,
                         WebServerSources sources, QWidget* parent = nullptr);
  ~WebServerDisplayWidget() override;

  bool running() const { return running_; }
  std::optional<int> port() const { return port_; }
  std::optional<QString> lanHost() const { return lan_host_; }
  std::optional<QString> qrAddress() const { return qr_address_; }
  std::optional<QString> passcode() const { return passcode_; }
  // The QR address up to its "?", or "N/A".
  QString displayUrl() const;
  WebServerLayout layout() const { return layoutFor(window_size_); }
  toolkit::FocusNode* closeButtonNode() const { return close_node_; }
  void _closeInstructions();

 protected:
  void rebuild() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void _startServerAndUpdateInfo();
  void _updateDisplayInfo();
  void _scheduleInitialFocus();
  void failed(const QString& error);
  struct Rects {
    WebServerLayout mode;
    QRect qrCard, infoCard, button;
  };
  Rects rects() const;

  toolkit::WindowContext& context_;
  std::function<void()> on_close_;
  WebServerSources sources_;
  bool running_ = false;
  bool closed_ = false;
  std::optional<int> port_;
  std::optional<QString> lan_host_;
  std::optional<QString> qr_address_;
  std::optional<QString> passcode_;
  QSize window_size_;
  toolkit::FocusNode* root_node_ = nullptr;
  QPointer<toolkit::FocusNode> close_node_;
  QWidget* close_button_ = nullptr;
  QMetaObject::Connection overlay_listener_;
};

// Pushes the display as a full-screen dialog route that a click outside
// does not dismiss; its close callback pops the route.
void showWebServerDialog(toolkit::WindowContext& context);

}  // namespace app

#include "app/window_ports.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include "app/player_event_hooks_fill.h"
#include "app/proxy_attachments.h"
#include "app/shell_mount.h"
#include "app/window_port_check.h"
#include "app/window_port_fills.h"
#include "bottom_sheet/sheet_playback_ports.h"
#include "browse/browse_environment.h"
#include "browse/embedded_guide.h"
#include "catalog/window_data_transfer.h"
#include "details/details_services.h"
#include "dialogs/live_tv_history_dialog.h"
#include "drawer/drawer_environment.h"
#include "guide/guide_window_state.h"
#include "history/watch_history_dialog.h"
#include "home/main_home_page.h"
#include "search/search_services.h"
#include "services/local_vod_proxy_manager.h"
#include "services/native_app_communication.h"
#include "services/player_event_hooks.h"
#include "utils/app_exit.h"
#include "window_context/window_context.h"

namespace app {

namespace {

void buildExit(toolkit::WindowContext& context, NativeAppCommunication* host) {
  AppExitPorts exitPorts;
  toolkit::WindowContext* window = &context;
  exitPorts.disposeLocalProxy = [window] { return LocalVodProxyManager::instance(*window).dispose(); };
  if (host) {
    exitPorts.pausePlayback = [host] { return host->pause(); };
    exitPorts.disableNativeWakelock = [host] { return host->disableNativeWakelock(); };
    exitPorts.setLifecycleEvent = [host](const QString& text) { host->appLifecycleEvent = text; };
  }
  QPointer<QWidget> root = context.root();
  auto closeWindow = [root] {
    if (root) QMetaObject::invokeMethod(root->window(), "close", Qt::QueuedConnection);
  };
  exitPorts.closeApplication = closeWindow;
  context.service<AppExitService>().exit = std::make_unique<AppExit>(std::move(exitPorts));
}

}  // namespace

void fillScreenPorts(toolkit::WindowContext& context) {
  fillBrowseEnvironment(context, context.service<browse::BrowseEnvironment>());
  fillDetailsServices(context, details::DetailsServices::of(context));
  fillDrawerEnvironment(context, context.service<DrawerEnvironment>());
  // The features' own sets, with the window's services their headers name.
  sheetPlaybackPorts(context).fillDefaults(context);
  context.service<SearchServices>().ensureDefaults(context);
  context.service<WatchHistoryPorts>().ensureDefaults(context);
  context.service<LiveTvHistoryPorts>().ensureDefaults(context);
  guide::GuideWindowState::of(context).ports = guide::GuidePorts::forWindow(context);
}

void buildWindowPorts(toolkit::WindowContext& context, NativeAppCommunication* host) {
  toolkit::WindowContext* window = &context;
  // 1. The host first: the shell's mount, the data hand-over and the
  //    screens read the channel client through these.
  if (host) {
    setNaCommModel(context, host);
    context.service<ShellHostLink>() = {host};
    host->setEventHooks(windowPlayerEventHooks(context));
  }
  // The calls between screens of different folders.
  fillScreenHooks(context);
  // 2. The exit, which every screen's "Exit" runs.
  buildExit(context, host);
  // 3. What runs on the local server beside the proxy (web console, downloads).
  attachWindowProxyServices(context);
  // 4. The screens' ports; the browse drawer's before its guide, which
  //    launches through it.
  fillScreenPorts(context);
  browse::useEmbeddedGuide(context);
  // 5. A client window's shell shows the lists once the master's data is in.
  WindowDataTransfer::of(context).setBasicUiReady([window] {
    if (!window->hasService<ShellMount>()) return;
    if (MyHomePage* shell = window->service<ShellMount>().shell()) shell->refresh();
  });
  // 6. A port nobody filled is named now, not found by a call that does nothing.
  reportUnfilledWindowPorts(context);
}

}  // namespace app

/*
 * Binds the guide's ports to one window as lambdas that look up their service at each call. Ports
 * can therefore be made before the catalogue client or the shell exists and start working once it
 * does. Until then the look-ups answer null, false or an empty list, and the shell actions do
 * nothing.
 */
#include "guide/guide_ports.h"

#include "catalog/catalog_client.h"
#include "catalog/catalog_window.h"
#include "guide/guide_catalog.h"
#include "player_channel/player_channel.h"
#include "ports/shell_screens.h"
#include "ports/start_return.h"
#include "services/subtitle_model.h"
#include "state/globals.h"
#include "window_context/window_context.h"

namespace app::guide {

namespace {
// The adapter over the window's client, made when the client first exists.
struct WindowGuideCatalog {
  // Held as a window service, so repeated calls return the same adapter. Callers get a plain
  // pointer and do not own it.
  std::unique_ptr<ClientGuideCatalog> adapter;
};
}  // namespace

// The lambdas keep a raw pointer to the context, so the ports must not be called after the
// window's context is gone. `launchVideo` and `setRestoreGuideExpanded` stay empty here, and
// calling an empty `std::function` throws.
GuidePorts GuidePorts::forWindow(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  GuidePorts ports;
  ports.catalog = [window]() -> GuideCatalog* {
    if (!window->hasService<catalog::CatalogWindow>() || !catalog::CatalogWindow::of(*window).client()) {
      return nullptr;
    }
    auto& holder = window->service<WindowGuideCatalog>();
    if (!holder.adapter) holder.adapter = std::make_unique<ClientGuideCatalog>(catalog::CatalogClient::instance(*window));
    return holder.adapter.get();
  };
  ports.sortChannels = [window] {
    return window->hasService<catalog::CatalogWindow>() && catalog::CatalogWindow::of(*window).service().sortChannels();
  };
  ports.favourites = [window] {
    return window->hasService<catalog::CatalogWindow>() ? catalog::CatalogWindow::of(*window).service().favorites()
                                                        : QList<catalog::XChannelHistory>{};
  };
  ports.homeStateExists = [window] {
    return window->hasService<ShellScreensRef>() && window->service<ShellScreensRef>().get() != nullptr;
  };
  ports.closeWindowsAndShowVideo = [window] {
    if (!window->hasService<ShellScreensRef>()) return;
    // The zap mark is set only when a shell is there to show the video, so it is not left behind
    // by a call that did nothing.
    if (ShellScreens* shell = window->service<ShellScreensRef>().get()) {
      // A zap from the guide: a channel that cannot play gives the guide back.
      window->service<StartReturn>().guideZap = true;
      shell->showVideo();
    }
  };
  ports.resizeVLCFull = [window] {
    if (!window->hasService<ShellScreensRef>()) return false;
    ShellScreens* shell = window->service<ShellScreensRef>().get();
    if (!shell || !shell->shellHost()) return false;
    // The result of the call is not looked at: true means the request was handed to the host, not
    // that the video was resized.
    shell->shellHost()->invoke(player_channel::method::kResizeVLCFull);
    return true;
  };
  ports.playingNotifier = [window]() -> toolkit::ValueNotifier<bool>* {
    // The globals' notifier takes precedence, and the host bridge's own is used only when that one
    // is null.
    if (auto* notifier = globals(*window).naCommIsPlayingNotifier.data()) return notifier;
    if (!window->hasService<ShellScreensRef>()) return nullptr;
    ShellScreens* shell = window->service<ShellScreensRef>().get();
    return shell && shell->shellHost() ? &shell->shellHost()->playing : nullptr;
  };
  ports.notifySubtitleModel = [window] { window->service<SubtitleModel>().notifyListeners(); };
  ports.makeVideoArea = [](QWidget*) -> QWidget* { return nullptr; };
  return ports;
}

}  // namespace app::guide

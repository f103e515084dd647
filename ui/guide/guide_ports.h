#pragma once
// What the guide needs of the screens and services around it, each as the
// smallest call it makes. `GuidePorts::forWindow` fills what the window
// offers (the home shell's state, its "close windows and show video" and its
// host bridge for "resizeVLCFull" and the playing state, the catalogue client
// once the start-up started it, the subtitle model, the video area); the
// browse drawer, which embeds the guide, fills `launchVideo` and
// `setRestoreGuideExpanded` (browse/embedded_guide.h). The window's start
// does both on the window's ports.
// GUI-thread only.
#include <functional>
#include <memory>

#include <QString>
#include <QWidget>

#include "notify/change_notifier.h"
#include "records/xchannel.h"

namespace toolkit {
class WindowContext;
}

namespace app::guide {

class GuideCatalog;

struct GuidePorts {
  // The catalogue the guide reads; null while the window has no client.
  std::function<GuideCatalog*()> catalog;
  // The live favourites, newest first: the Favorites guide's channels.
  std::function<QList<catalog::XChannelHistory>()> favourites;
  // The catalogue service's channel-sorting switch ("alpha" pages).
  std::function<bool()> sortChannels;
  // The playback functions' start of a live channel.
  std::function<void(const QString& providerName, const catalog::XChannel& channel, const QString& category)>
      launchVideo;
  // Makes the video fill the window; false when there is no host channel.
  std::function<bool()> resizeVLCFull;
  std::function<bool()> homeStateExists;
  // The home shell closes its drawers and sheets over the video.
  std::function<void()> closeWindowsAndShowVideo;
  // The browse screen reopens with its guide expanded.
  std::function<void(bool)> setRestoreGuideExpanded;
  // Tells the subtitle model's listeners that the guide hid or restored subtitles.
  std::function<void()> notifySubtitleModel;
  // The host bridge's playing state; null without a bridge.
  std::function<toolkit::ValueNotifier<bool>*()> playingNotifier;
  // The live video area for the guide's preview; null gives a transparent
  // hole over the player (the window's: the host draws the picture there).
  std::function<QWidget*(QWidget* parent)> makeVideoArea;

  static GuidePorts forWindow(toolkit::WindowContext& context);
};

}  // namespace app::guide

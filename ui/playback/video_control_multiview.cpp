// A channel picked while a multiview pick is pending adds or replaces a
// tile instead of playing.
#include "ports/shell_screens.h"
#include "playback/video_control.h"
#include "playback/video_control_steps.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "utils/bidi_isolate.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

using namespace video_control_steps;

// Sends a picked channel to the player's multiview grid, either replacing the active tile or
// adding a new one, as mvIsReplace says. Both ways end in the shared finish step, which completes
// the returned future with true or false. Without a host the answer is false at once, so the user
// sees the same failure toast as for a refused tile.
Future<bool> VideoControl::handleMultiViewSelection(const QString& url, const catalog::XChannel& channel) {
  const QString channelName = channel.name;
  const qint64 streamId = channel.streamId;
  auto& g = globals(context_);
  const bool replace = g.mvIsReplace;
  logI(QStringLiteral("Multiview operation - isReplace: ") + (replace ? QStringLiteral("true") : QStringLiteral("false")));
  auto* client = host();
  Promise<bool> result;
  // Only success ends the pick and closes the sheet and drawers. After a failure the selection
  // mode stays on, so the user can pick another channel.
  auto finish = [this, result](bool ok) {
    if (ok) {
      auto& state = globals(context_);
      state.mvSelectionMode = false;
      state.mvIsReplace = false;
      if (ShellScreens* shell = context_.service<ShellScreensRef>().get()) {
        shell->closeSheet();
        shell->closeShellDrawers();
      }
    }
    result.complete(ok);
  };
  auto failed = [this, finish](const toolkit::FutureError& e) {
    logE(QStringLiteral("Multiview selection error: ") + QString::fromStdString(e.message));
    showToastShort(&context_, QStringLiteral("Multiview operation failed"));
    finish(false);
  };
  if (replace) {
    auto answer = client ? client->mvReplaceActive(channelName, url) : Future<bool>::ready(false);
    answer.then(
        guard_.get(),
        [this, channelName, streamId, finish](const bool& ok) {
          if (ok) {
            // The id is set before the notifier, so a listener to the name already finds the
            // matching id.
            globals(context_).mvPickedStreamId = streamId;
            globals(context_).mvReplacedNotifier.setValue(channelName);
          }
          showToastShort(&context_, ok ? QStringLiteral("Replaced with ") + isolatedText(channelName) : QStringLiteral("Replace failed"));
          finish(ok);
        },
        failed);
    return result.future();
  }
  // Read before the request, because the count may have changed when the answer arrives. With two
  // tiles, 0 and 1, the added one is 2, which is the count before.
  const int tilesBefore = g.mvTileCount;
  auto answer = client ? client->mvAddStream(channelName, url) : Future<bool>::ready(false);
  answer.then(
      guard_.get(),
      [this, channelName, streamId, finish, tilesBefore](const bool& ok) {
        if (ok) {
          globals(context_).mvPickedStreamId = streamId;
          globals(context_).mvAddedNotifier.setValue(channelName);
          // The added tile comes in muted; sound stays with the active tile.
          if (auto* bridge = host()) bridge->mvSetStreamVolume(tilesBefore);
        }
        showToastShort(&context_, ok ? QStringLiteral("Added ") + isolatedText(channelName) : QStringLiteral("Add failed"));
        finish(ok);
      },
      failed);
  return result.future();
}

}  // namespace app

#include "bottom_sheet/sheet_playback_ports.h"

#include <QDateTime>

#include "catalog/catalog_client.h"
#include "catalog/catalog_window.h"
#include "playback/video_control.h"
#include "services/local_vod_proxy_manager.h"
#include "services/playback_hooks.h"
#include "state/globals.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

namespace {

using toolkit::Done;
using toolkit::Future;

Future<Done> done() { return Future<Done>::ready({}); }

// The window's one set, made on first use.
struct SheetPlaybackPortsHolder {
  explicit SheetPlaybackPortsHolder(toolkit::WindowContext& context) { ports.fillDefaults(context); }
  SheetPlaybackPorts ports;
};

}  // namespace

void SheetPlaybackPorts::fillDefaults(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  if (!launchChannel) {
    launchChannel = [window](const catalog::XChannel& channel) { return VideoControl::of(*window).launchVideoChan(channel); };
  }
  if (!retryPlayback) {
    // Until the playback functions' retry is here: start the current channel again.
    retryPlayback = [window] {
      const auto& current = globals(*window).currentStream;
      auto history = sheetPlaybackPorts(*window).channelHistory();
      for (auto it = history.crbegin(); it != history.crend(); ++it) {
        if (current && QString::number(it->channel.streamId) == current->streamId) {
          sheetPlaybackPorts(*window).launchChannel(it->channel);
          return;
        }
      }
    };
  }
  if (!channelHistory) channelHistory = [] { return QList<catalog::XChannelHistory>(); };
  if (!clearChannelHistory) clearChannelHistory = [] { return done(); };
  if (!isInTimeshiftMode) isInTimeshiftMode = [window] { return globals(*window).currentIsTimeshifting(); };
  if (!timeshiftPositionString) timeshiftPositionString = [] { return QStringLiteral("LIVE"); };
  if (!timeshiftPositionSeconds) timeshiftPositionSeconds = [] { return int64_t{0}; };
  if (!timeshiftTime) timeshiftTime = [] { return std::optional<int64_t>(); };
  if (!currentProgramInfo) currentProgramInfo = [](const catalog::XChannel&) { return QString(); };
  if (!seekToTimeshiftTime) seekToTimeshiftTime = [](int64_t, const catalog::XChannel&) { return done(); };
  if (!rewindTimeshift) rewindTimeshift = [](int, const catalog::XChannel&) { return done(); };
  if (!fastForwardTimeshift) fastForwardTimeshift = [](const catalog::XChannel&) { return done(); };
  if (!jumpToTimeshiftPosition) jumpToTimeshiftPosition = [](double, const catalog::XChannel&) { return done(); };
  if (!jumpToCurrentProgramStart) jumpToCurrentProgramStart = [](const catalog::XChannel&) { return done(); };
  if (!jumpToPreviousProgramStart) jumpToPreviousProgramStart = [](const catalog::XChannel&) { return done(); };
  if (!exitTimeshiftMode) {
    exitTimeshiftMode = [window](const catalog::XChannel& channel) {
      globals(*window).setCurrentIsTimeshifting(false);
      return sheetPlaybackPorts(*window).launchChannel(channel);
    };
  }
  if (!showLiveTvHistoryDialog) {
    // Stands in until the history dialog exists: says what would open.
    showLiveTvHistoryDialog = [window](const catalog::XChannel& channel, std::function<void()> onClose) {
      showToastShort(window, QStringLiteral("Program history: ") + channel.name);
      if (onClose) onClose();
    };
  }
  if (!programAt) {
    programAt = [window](const catalog::XChannel& channel, int64_t atSecs) {
      using Result = std::optional<catalog::EpgProg>;
      if (channel.epgChannelId.isEmpty() || !window->hasService<catalog::CatalogWindow>() ||
          !catalog::CatalogWindow::of(*window).client()) {
        return Future<Result>::ready(std::nullopt);
      }
      const QDateTime at = QDateTime::fromSecsSinceEpoch(atSecs);
      return catalog::CatalogClient::instance(*window)
          .fetchEpgWindowByEpgChannelId(channel.epgChannelId, at, at.addSecs(1))
          .map([atSecs](const catalog::CatalogResult<QList<catalog::EpgEventDto>>& result) -> Result {
            if (!result.hasValue()) return std::nullopt;
            for (const auto& event : result.value()) {
              if (event.startSecs() <= atSecs && atSecs < event.endSecs()) return catalog::EpgProg::fromEvent(event);
            }
            return std::nullopt;
          });
    };
  }
  if (!resumePlexChannel) {
    resumePlexChannel = [](const catalog::XChannel&, const std::optional<QString>&) { return Future<bool>::ready(false); };
  }
  if (!cacheSnapshotFor) {
    cacheSnapshotFor = [window](const QString& mediaId) {
      return LocalVodProxyManager::instance(*window).cacheSnapshotFor(mediaId);
    };
  }
  if (!showNextEpisode) {
    showNextEpisode = [window] {
      if (!window->hasService<PlaybackHooks>()) return;
      auto& hooks = window->service<PlaybackHooks>();
      if (hooks.showNextEpisodeDialogIfSeries) hooks.showNextEpisodeDialogIfSeries();
    };
  }
}

SheetPlaybackPorts& sheetPlaybackPorts(toolkit::WindowContext& context) {
  return context.service<SheetPlaybackPortsHolder>().ports;
}

}  // namespace app

#pragma once
// What the playback sheets need of the playback functions that are not yet
// part of the window's launch API (`VideoControl`): the channel history, the
// timeshift state and its seeks, and the live TV history dialog. One set per
// window (`sheetPlaybackPorts(context)`), filled at start with `fillDefaults`
// (app/window_ports.cpp); a test may set its fakes and fill the rest the same
// way. A default does the least it can when nothing plays: no timeshift
// details, seeks that do nothing and complete.
//
// GUI thread only. Every future completes (a failed step completes with an
// exception the sheet reports).
#include <cstdint>
#include <functional>
#include <optional>

#include <QList>
#include <QString>

#include "future/future.h"
#include "records/channel_launch.h"
#include "records/epg_records.h"
#include "records/xchannel.h"
#include "services/local_proxy_cache_snapshot.h"

namespace toolkit {
class WindowContext;
}

namespace app {

struct SheetPlaybackPorts {
  // Starts a channel as its starting place carried it (the window's
  // `VideoControl`): a strip entry's provider, or the playing channel's own.
  std::function<toolkit::Future<toolkit::Done>(const ChannelLaunch&)> launchChannel;
  // "Retry now" on the reconnect banner (the playback functions' retry).
  std::function<void()> retryPlayback;
  // The channels started in this window, oldest first (at most 50).
  std::function<QList<catalog::XChannelHistory>()> channelHistory;
  // Empties the history in memory and in the store.
  std::function<toolkit::Future<toolkit::Done>()> clearChannelHistory;

  std::function<bool()> isInTimeshiftMode;
  // "LIVE" or the offset behind live.
  std::function<QString()> timeshiftPositionString;
  std::function<int64_t()> timeshiftPositionSeconds;
  // The wall-clock time (s since the epoch) played in timeshift, once set.
  std::function<std::optional<int64_t>()> timeshiftTime;
  // The programme being played back in timeshift, with its elapsed share
  // ("" when unknown or not in timeshift). Asynchronous: it reads the guide.
  std::function<toolkit::Future<QString>(const catalog::XChannel&)> currentProgramInfo;

  // Seeks to `targetSecs` and makes it the current timeshift time and
  // offset, as the percentage jump records them.
  std::function<toolkit::Future<toolkit::Done>(int64_t targetSecs, const catalog::XChannel&)> seekToTimeshiftTime;
  std::function<toolkit::Future<toolkit::Done>(int seconds, const catalog::XChannel&)> rewindTimeshift;
  std::function<toolkit::Future<toolkit::Done>(const catalog::XChannel&)> fastForwardTimeshift;
  std::function<toolkit::Future<toolkit::Done>(double fraction, const catalog::XChannel&)> jumpToTimeshiftPosition;
  std::function<toolkit::Future<toolkit::Done>(const catalog::XChannel&)> jumpToCurrentProgramStart;
  std::function<toolkit::Future<toolkit::Done>(const catalog::XChannel&)> jumpToPreviousProgramStart;
  // Leaves timeshift and starts the channel at live (one launch, also when
  // timeshift was off).
  std::function<toolkit::Future<toolkit::Done>(const catalog::XChannel&)> exitTimeshiftMode;

  // The live TV history dialog for a channel with an archive; `onClose`
  // runs when it goes.
  std::function<void(const catalog::XChannel&, std::function<void()> onClose)> showLiveTvHistoryDialog;
  // The programme on air on a guide channel at `atSecs`.
  std::function<toolkit::Future<std::optional<catalog::EpgProg>>(const catalog::XChannel&, int64_t atSecs)> programAt;
  // Plex live channels and next episodes (the bridge's hooks); a missing
  // resume counts as a failed one.
  std::function<toolkit::Future<bool>(const catalog::XChannel&, const std::optional<QString>& providerName)>
      resumePlexChannel;
  std::function<void()> showNextEpisode;
  // What the local proxy holds of one media (its cache report).
  std::function<toolkit::Future<std::optional<LocalProxyCacheSnapshot>>(const QString& mediaId)> cacheSnapshotFor;

  // The record to start `channel` again with: the window's playing record
  // when it is that channel, else the channel under the playing provider.
  static ChannelLaunch relaunchOf(toolkit::WindowContext& context, const catalog::XChannel& channel);

  // Fills every empty member with its default for `context`.
  void fillDefaults(toolkit::WindowContext& context);
};

// The window's ports (empty until the window's start fills them).
SheetPlaybackPorts& sheetPlaybackPorts(toolkit::WindowContext& context);

}  // namespace app

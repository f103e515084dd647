/*
 * Marks a channel launch as now playing by starting playback for it and then copying its fields
 * into both the window's globals and the playback record, so the two describe the same channel.
 */
#include "state/playing_channel.h"

#include "state/globals.h"
#include "state/playback_record.h"

namespace app {

void writePlayingChannel(Globals& g, const ChannelLaunch& launch, const QString& url) {
  beginPlayback(g, PlaybackLaunch::ofChannel(launch));
  g.setCurrentUrl(url);
  g.setCurrentLiveStream(true);
  g.setCurrentProviderName(launch.providerName);
  g.setCurrentCategoryIndex(launch.categoryId);
  g.setLastListType(QStringLiteral("tv"));
  g.currentStreamId = launch.channel.streamId;
  g.currentStream = launch.liveStream();
  g.currentChannelName = launch.channel.name;
  g.currentChannel = launch;
  // An empty provider name is no usable key, so the last category is remembered for named
  // providers alone.
  if (!launch.providerName.isEmpty()) g.lastCategoryIdMap()[launch.providerName] = launch.categoryId;

  auto& playback = g.playbackService();
  playback.url = url;
  playback.isLiveStream = true;
  playback.providerName = launch.providerName;
  playback.categoryIndex = launch.categoryId;
  playback.streamId = launch.channel.streamId;
  playback.streamName = launch.channel.name;
  playback.streamIcon = launch.channel.streamIcon;
  playback.positionMs = 0;
  playback.listType = QStringLiteral("tv");
  // Ids left by an earlier film or series would contradict a live record.
  playback.vodStreamId.clear();
  playback.seriesId.clear();
  // A launch without an index leaves the earlier list position in place.
  if (launch.channelIndex) playback.channelListIndex = *launch.channelIndex;
}

}  // namespace app

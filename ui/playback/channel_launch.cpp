/*
 * Builds a launch, which keeps a channel together with its provider and category, from a history
 * entry or a catalogue summary, and records it as what is playing. `writePlayingChannel` writes
 * the same launch into the window's globals and into the playback service's state, so the two
 * agree after a call. It starts no playback itself.
 */
#include "playback/channel_launch.h"

#include "state/globals.h"

namespace app {

catalog::XStream ChannelLaunch::liveStream() const {
  catalog::XStream stream;
  stream.name = channel.name;
  // The stream record keeps its id as text, so 42 becomes "42".
  stream.streamId = QString::number(channel.streamId);
  stream.streamIcon = channel.streamIcon;
  stream.epgChannelId = channel.epgChannelId;
  stream.streamType = QStringLiteral("live");
  stream.link = channel.link;
  return stream;
}

ChannelLaunch ChannelLaunch::fromHistory(const catalog::XChannelHistory& entry) {
  ChannelLaunch launch;
  launch.providerName = entry.providerName;
  // An entry without a category of its own falls back to the one stored in its channel.
  launch.categoryId = entry.categoryIndex.isEmpty() ? entry.channel.categoryId : entry.categoryIndex;
  launch.channel = entry.channel;
  return launch;
}

ChannelLaunch ChannelLaunch::fromSummary(const catalog::ChannelSummaryDto& summary, const QString& categoryKey) {
  ChannelLaunch launch;
  launch.providerName = summary.providerName;
  launch.categoryId = categoryKey;
  launch.channel = channelOfSummary(summary, categoryKey);
  return launch;
}

catalog::XChannel channelOfSummary(const catalog::ChannelSummaryDto& summary, const QString& categoryKey) {
  catalog::XChannel channel;
  channel.name = summary.name;
  channel.streamId = summary.sourceStreamId;
  // Absent optional fields become empty strings here and below.
  channel.streamIcon = summary.logoUrl.value_or(QString());
  channel.epgChannelId = summary.epgChannelId.value_or(QString());
  channel.categoryId = categoryKey;
  channel.tvArchive = summary.tvArchive;
  channel.tvArchiveDuration = summary.tvArchiveDuration;
  channel.link = summary.streamUrl.value_or(QString());
  return channel;
}

void writePlayingChannel(Globals& g, const ChannelLaunch& launch, const QString& url) {
  g.setCurrentUrl(url);
  g.setCurrentLiveStream(true);
  g.setCurrentProviderName(launch.providerName);
  g.setCurrentCategoryIndex(launch.categoryId);
  g.setLastListType(QStringLiteral("tv"));
  g.currentStreamId = launch.channel.streamId;
  g.currentStream = launch.liveStream();
  g.currentChannelName = launch.channel.name;
  g.currentChannel = launch;
  // Remembers the last category per provider; a launch without a provider name adds no entry under
  // an empty key.
  if (!launch.providerName.isEmpty()) g.lastCategoryIdMap()[launch.providerName] = launch.categoryId;

  auto& playback = g.playbackService();
  playback.url = url;
  playback.isLiveStream = true;
  playback.providerName = launch.providerName;
  playback.categoryIndex = launch.categoryId;
  playback.streamId = launch.channel.streamId;
  playback.streamName = launch.channel.name;
  playback.streamIcon = launch.channel.streamIcon;
  // A live channel starts from zero, and the film and series ids of earlier playback are cleared
  // below.
  playback.positionMs = 0;
  playback.listType = QStringLiteral("tv");
  playback.vodStreamId.clear();
  playback.seriesId.clear();
  // Both builders above leave the index unset, and then the previous list index stays.
  if (launch.channelIndex) playback.channelListIndex = *launch.channelIndex;
}

}  // namespace app

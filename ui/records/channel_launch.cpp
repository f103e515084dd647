/*
 * Builds launch records from a watch history entry or a catalogue summary, and turns a launch into
 * the stream record of the playing item. Both builders leave `providerId` at 0 and `channelIndex`
 * unset, so a caller that knows them fills them in afterwards.
 */
#include "records/channel_launch.h"

namespace app {

catalog::XStream ChannelLaunch::liveStream() const {
  catalog::XStream stream;
  stream.name = channel.name;
  // The stream record keeps the id as decimal text, while the channel holds a number.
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
  // An entry without its own category falls back to the one stored in its channel.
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
  channel.streamIcon = summary.logoUrl.value_or(QString());
  channel.epgChannelId = summary.epgChannelId.value_or(QString());
  // The category comes from the caller's key, not from `summary.providerCategoryId`.
  channel.categoryId = categoryKey;
  channel.tvArchive = summary.tvArchive;
  channel.tvArchiveDuration = summary.tvArchiveDuration;
  channel.link = summary.streamUrl.value_or(QString());
  return channel;
}

}  // namespace app

/*
 * Builds the value that says what one playback plays, out of a catalogue record. Live starts go
 * through `ofLiveStream`, which `ofChannel` also uses, while `ofStream` sorts the rest into movies
 * and episodes by the record's type. Only episodes reach the name parser, whose findings fill in
 * what the caller and the record leave open.
 */
#include "records/playback_launch.h"

#include "records/playback_rules.h"

namespace app {

std::optional<int64_t> PlaybackLaunch::numericId() const {
  bool numeric = false;
  const int64_t id = itemId.toLongLong(&numeric);
  return numeric ? std::optional<int64_t>(id) : std::nullopt;
}

PlaybackLaunch PlaybackLaunch::ofStream(const QString& providerName, const catalog::XStream& stream,
                                        std::optional<int> season, std::optional<int> episode) {
  PlaybackLaunch launch;
  launch.providerName = providerName;
  launch.itemId = stream.streamId;
  launch.title = stream.name;
  launch.stream = stream;
  // Any type other than "series", an empty one included, makes a movie; the copied record loses
  // its series fields so that it cannot be read as an episode.
  if (stream.streamType != QLatin1String("series")) {
    launch.kind = Kind::movie;
    launch.stream.seriesId.clear();
    launch.stream.seriesName.clear();
    launch.stream.seriesYear.clear();
    return launch;
  }
  launch.kind = Kind::episode;
  const auto parsed = playback_rules::parseEpisodeName(stream.name);
  launch.seriesName = !stream.seriesName.trimmed().isEmpty() ? stream.seriesName.trimmed() : parsed.seriesName;
  launch.seriesYear = stream.seriesYear;
  // A given number below 1 counts as not given: season 0 with the title "Show S02E05" still yields
  // 2.
  launch.season = season && *season >= 1 ? *season : parsed.season.value_or(0);
  launch.episode = episode && *episode >= 1 ? *episode : parsed.episode.value_or(0);
  // A numbered episode of a series that names no seasons is in its first.
  if (launch.episode >= 1 && launch.season < 1) launch.season = 1;
  // Only the catalogue's id names the series; without one the next episode
  // is looked up by the series' name.
  const bool validId = !stream.seriesId.isEmpty() && stream.seriesId != QLatin1String("0");
  launch.seriesId = validId ? stream.seriesId : QString();
  // The copied record gets the resolved id and name, so it agrees with the launch's own fields.
  launch.stream.seriesId = launch.seriesId;
  launch.stream.seriesName = launch.seriesName;
  return launch;
}

PlaybackLaunch PlaybackLaunch::ofChannel(const ChannelLaunch& channel) {
  return ofLiveStream(channel.providerName, channel.liveStream());
}

PlaybackLaunch PlaybackLaunch::ofLiveStream(const QString& providerName, const catalog::XStream& stream) {
  PlaybackLaunch launch;
  launch.kind = Kind::live;
  launch.providerName = providerName;
  launch.itemId = stream.streamId;
  launch.title = stream.name;
  launch.stream = stream;
  launch.stream.streamType = QStringLiteral("live");
  return launch;
}

}  // namespace app

#pragma once
// What one playback plays, as the place that started it knew it: a live
// channel, a movie or an episode of a series, with its provider, its ids,
// the series, season and episode of an episode, and its duration once known.
// Every start (the lists, search, the guide, the history, the sheet's strip,
// the downloads, the web console, the restore at start, the next episode)
// makes one; position tracking, the watch-history writes, resume, the
// next-episode offer and the retry read only it, so nothing an earlier
// playback or a page the user merely opened left behind is taken for what
// plays now. Plain value.
#include <cstdint>
#include <optional>

#include <QString>

#include "records/channel_launch.h"
#include "records/xstream.h"

namespace app {

struct PlaybackLaunch {
  enum class Kind { live, movie, episode };

  Kind kind = Kind::movie;
  QString providerName;
  QString itemId;  // the channel's, movie's or episode's id at its provider
  QString title;   // the movie's or episode's own title, or the channel's name
  QString seriesId;
  QString seriesName;
  QString seriesYear;
  int season = 0;   // 0: not known
  int episode = 0;  // 0: not known
  std::optional<int64_t> durationMs;
  // The item as it was started (its record for a retry or an external player).
  catalog::XStream stream;
  // The user was told that it cannot play: its retries say it no more.
  bool failureTold = false;

  bool isLive() const { return kind == Kind::live; }
  bool isEpisode() const { return kind == Kind::episode; }
  bool isMovie() const { return kind == Kind::movie; }
  // The id as a number, for the history's movie ids.
  std::optional<int64_t> numericId() const;
  // An episode that names its series, season and number: enough for its
  // history entry and the offer of the next one.
  bool episodeKnown() const { return isEpisode() && !seriesName.isEmpty() && season >= 1 && episode >= 1; }

  // A movie, or an episode when the record's type is "series". The season
  // and number given win over what the title says ("S01E02").
  static PlaybackLaunch ofStream(const QString& providerName, const catalog::XStream& stream,
                                 std::optional<int> season = std::nullopt, std::optional<int> episode = std::nullopt);
  static PlaybackLaunch ofChannel(const ChannelLaunch& launch);
  // A live stream known only by its name (a free playlist, a tuner).
  static PlaybackLaunch ofLiveStream(const QString& providerName, const catalog::XStream& stream);
};

}  // namespace app

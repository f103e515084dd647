#pragma once
// The record of a movie or an episode the phone started, as a start from
// the lists makes it: the movie's name, or the episode's series, season and
// number, read from the catalogue; an item the catalogue does not know is
// named by its id alone (its history then stands under that name).
#include <cstdint>
#include <optional>

#include <QString>

#include "future/future.h"
#include "records/playback_launch.h"

namespace toolkit {
class WindowContext;
}

namespace app {

// An episode's series, season and number as the phone sent them, where it did.
struct ConsoleEpisodeFacts {
  QString seriesName;
  std::optional<int> season;
  std::optional<int> episode;
};

// The record as the console names the item: by its id alone, an episode by
// what the phone sent of it.
PlaybackLaunch consoleItemById(const QString& provider, const QString& kind, const QString& id,
                               const QString& seriesId, const ConsoleEpisodeFacts& facts = {});

// `kind` is "movie" or "series"; `id` is the panel's stream id; `seriesId`
// names an episode's series; `providerId` is the core's id of the provider.
toolkit::Future<PlaybackLaunch> consoleItemRecord(toolkit::WindowContext& context, const QString& provider,
                                                  int64_t providerId, const QString& kind, const QString& id,
                                                  const QString& seriesId, const ConsoleEpisodeFacts& facts = {});

}  // namespace app

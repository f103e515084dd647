#pragma once
// The record of a movie or an episode the phone started, as a start from
// the lists makes it: the movie's name, or the episode's series, season and
// number, read from the catalogue; an item the catalogue does not know is
// named by its id alone (its history then stands under that name).
#include <cstdint>

#include <QString>

#include "future/future.h"
#include "records/playback_launch.h"

namespace toolkit {
class WindowContext;
}

namespace app {

// The record as the console names the item: by its id alone.
PlaybackLaunch consoleItemById(const QString& provider, const QString& kind, const QString& id,
                               const QString& seriesId);

// `kind` is "movie" or "series"; `id` is the panel's stream id; `seriesId`
// names an episode's series; `providerId` is the core's id of the provider.
toolkit::Future<PlaybackLaunch> consoleItemRecord(toolkit::WindowContext& context, const QString& provider,
                                                  int64_t providerId, const QString& kind, const QString& id,
                                                  const QString& seriesId);

}  // namespace app

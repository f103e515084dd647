#pragma once
// What the host's player events mean outside the player: the watch history,
// the home shell's multiview, menu, search and about screen, and the
// hand-over of a window's data. The channel client only reads the events; the window's composition
// (app/player_event_hooks_fill.cpp) says what they do, so this layer never
// reaches up into the screens. Unset hooks do nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "codec/encodable_value.h"
#include "future/future.h"

namespace app {

struct PlayerEventHooks {
  struct EpisodeProgress {
    QString seriesTitle;
    int64_t season = -1;
    int64_t episode = -1;
    QString provider;
    int64_t positionMs = 0;
    std::optional<QString> episodeTitle;
    std::optional<bool> watched;
    std::optional<int64_t> durationMs;  // as the player reported it
  };

  // Whether the window keeps a watch history at all.
  std::function<bool()> historyAvailable;
  std::function<toolkit::Future<toolkit::Done>(const QString& provider, const QString& title, int64_t movieId,
                                               int64_t positionMs, std::optional<int64_t> durationMs)>
      recordMovie;
  std::function<toolkit::Future<toolkit::Done>(const EpisodeProgress& progress)> recordEpisode;

  // The home shell, when one is mounted.
  std::function<bool()> multiViewOn;
  std::function<void(bool on)> setMultiView;
  std::function<void()> openSettingsDrawer;
  // The title band's search text: the shell's search list shows it.
  std::function<void(const QString& text)> searchText;
  std::function<void()> openAbout;

  // "providerDataRequested" and "providerDataReceived" of a window hand-over.
  std::function<void(const std::string& method, const toolkit::codec::EncodableValue& args)> windowData;
};

}  // namespace app

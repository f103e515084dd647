#pragma once
// Where the playing movie or episode has got to, kept in the window's saved
// playback state and in its watch history: the position as the player
// reports it (a programme in its credits counts as watched and resumes from
// the start), and the end of a programme played through. Live channels keep
// no position.
//
// Owned by the window's channel client: `position` and `duration` ask its
// player, `hooks` are its event hooks (the history). GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "future/future.h"

namespace toolkit {
class WindowContext;
}

namespace app {

struct PlayerEventHooks;

class PlaybackProgressSave {
 public:
  using Query = std::function<toolkit::Future<int64_t>()>;

  PlaybackProgressSave(toolkit::WindowContext& context, const PlayerEventHooks& hooks, Query position,
                       Query duration);
  ~PlaybackProgressSave();

  // The player's position saved for the playing programme; on a pause it is
  // also the state a restart resumes from. Completes once written (or skipped).
  toolkit::Future<toolkit::Done> save(bool onPause = false);
  // The programme was played to its end: watched, resumed from its start.
  void savePlayedThrough();

 private:
  toolkit::WindowContext& context_;
  const PlayerEventHooks& hooks_;
  Query position_;
  Query duration_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app

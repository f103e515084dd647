#pragma once
// The window's record of the playback now running (`Globals::currentLaunch`):
// begun by every start, ended with the playback. Beginning one also writes
// the playing item and its series fields from it, so what an earlier
// episode left in the playback state never stays with a movie.
#include "records/playback_launch.h"

namespace app {

class Globals;

void beginPlayback(Globals& globals, const PlaybackLaunch& launch);
// The playback ended (Stop, its end, a failed start): nothing plays.
void endPlayback(Globals& globals);
// The duration the player reported, kept with the record.
void notePlaybackDuration(Globals& globals, int64_t durationMs);

}  // namespace app

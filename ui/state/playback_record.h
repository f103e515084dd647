#pragma once
// The window's record of the playback now running: begun by every start,
// ended with the playback. Beginning one also writes the playing item and
// its series fields from it, so what an earlier episode left in the
// playback state never stays with a movie. One record per window's Globals,
// dropped with them; GUI thread only.
#include <optional>

#include "records/playback_launch.h"

namespace app {

class Globals;

// What plays now, as its start recorded it; none once it ended.
std::optional<PlaybackLaunch>& currentLaunch(const Globals& globals);
void beginPlayback(Globals& globals, const PlaybackLaunch& launch);
// The playback ended (Stop, its end, a failed start): nothing plays.
void endPlayback(Globals& globals);
// Ends the record only while it is still `launch`'s: a start made since keeps its own.
void endPlaybackOf(Globals& globals, const PlaybackLaunch& launch);
// The duration the player reported, kept with the record.
void notePlaybackDuration(Globals& globals, int64_t durationMs);
// The window's Globals go: so does their record.
void forgetPlaybackRecord(const Globals& globals);

}  // namespace app

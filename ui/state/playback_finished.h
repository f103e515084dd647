#pragma once
// A programme that ended, or counts as watched, is saved as finished: its
// position becomes 0 in the stored playback state, so the next start plays
// it from the beginning instead of resuming at its credits.
namespace app {

class PlaybackService;

// Writes the whole state once, when the position was not 0 already (the 5 s
// sampler calls it on every sample past the watched share).
void savePlaybackAsFinished(PlaybackService& playback);

}  // namespace app

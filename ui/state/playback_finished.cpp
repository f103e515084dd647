/*
 * Writes position 0 for a finished item; a repeated call finds 0 already there and returns without
 * saving.
 */
#include "state/playback_finished.h"

#include "state/playback_service.h"
#include "utils/logger.h"

namespace app {

void savePlaybackAsFinished(PlaybackService& playback) {
  if (playback.positionMs == 0) return;
  playback.positionMs = 0;
  logI(QStringLiteral("Saved as finished: the next start plays it from the beginning"));
  playback.saveToPrefs();
}

}  // namespace app

#pragma once
// The image cache watchdog: reads the window's decoded-image cache and
// empties it before it reaches its limits (above 80 % of the count or of
// the bytes), so a long browse session on a television does not run out of
// memory. `check` is one tick; the home shell runs it every 30 seconds.
// GUI-thread only.
#include "images/decoded_image_lru.h"

namespace app {

// One tick: logs the cache's fill and clears it when near a limit. True when it cleared.
bool monitorAndCleanupImageCache(toolkit::DecodedImageLru& cache);

}  // namespace app

/*
 * Logs how full the decoded-image cache is and empties it completely, not just down to the limit,
 * once it is too full.
 */
#include "utils/image_cache_watchdog.h"

#include "utils/logger.h"

namespace app {

bool monitorAndCleanupImageCache(toolkit::DecodedImageLru& cache) {
  constexpr double kMiB = 1048576.0;
  const double current_mb = static_cast<double>(cache.bytes()) / kMiB;
  const double max_mb = static_cast<double>(cache.maxBytes()) / kMiB;
  logD(QString("Image cache: %1/%2 images, %3/%4MB")
            .arg(cache.count())
            .arg(cache.maxCount())
            .arg(current_mb, 0, 'f', 1)
            .arg(max_mb, 0, 'f', 1));
  // Either limit is enough, and the comparison is strict: of 100 allowed images, 80 stay and 81
  // clear the cache.
  if (cache.count() > 0.8 * cache.maxCount() || current_mb > 0.8 * max_mb) {
    logD("Image cache approaching limits, clearing to prevent memory issues");
    cache.clear();
    logD("Image cache cleared preventively during navigation");
    return true;
  }
  return false;
}

}  // namespace app

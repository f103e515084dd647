#include "utils/load_progress.h"

namespace app {

QString LoadProgress::toString() const {
  return QString("LoadProgress(stage: %1, provider: %2, completed: %3/%4, progress: %5%)")
      .arg(stage, provider)
      .arg(completed)
      .arg(total)
      .arg(static_cast<long long>(progress * 100));
}

}  // namespace app

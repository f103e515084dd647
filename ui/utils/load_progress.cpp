/*
 * Turns a progress event's JSON into a plain value and prints that value for the log; missing
 * fields become empty texts or zeros.
 */
#include "utils/load_progress.h"

namespace app {

LoadProgress LoadProgress::fromSyncProgressEvent(const QJsonObject& event) {
  LoadProgress progress;
  progress.stage = event.value("stage").toString().toLower();
  progress.provider = event.value("provider").toString();
  progress.total = event.value("total").toInt();
  progress.completed = event.value("current").toInt();
  progress.message = event.value("message").toString();
  progress.progress = event.value("progress").toDouble(0);
  return progress;
}

QString LoadProgress::toString() const {
  // The cast cuts the percentage, so 0.999 prints as 99%; `message` is left out.
  return QString("LoadProgress(stage: %1, provider: %2, completed: %3/%4, progress: %5%)")
      .arg(stage, provider)
      .arg(completed)
      .arg(total)
      .arg(static_cast<long long>(progress * 100));
}

}  // namespace app

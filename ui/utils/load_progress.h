#pragma once
// One catalogue load progress report, made from a "sync_progress" event of
// the progress socket. Plain value; any thread.

#include <QJsonObject>
#include <QString>

namespace app {

struct LoadProgress {
  QString stage;      // lower case
  QString provider;
  int total = 0;
  int completed = 0;  // the event's "current"
  QString message;
  double progress = 0;  // 0..1; 0 when the event has none

  // From a "sync_progress" event: "stage" (lower-cased), "provider",
  // "total", "current", "message", "progress" (0 when absent).
  static LoadProgress fromSyncProgressEvent(const QJsonObject& event);

  // "LoadProgress(stage: <stage>, provider: <provider>, completed: <c>/<t>, progress: <p*100 cut>%)"
  QString toString() const;
};

}  // namespace app

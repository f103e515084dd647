#pragma once
// The subtitle text the UI would draw over the video. The host's player
// renders the subtitles of a stream itself, so nothing writes it; the
// subtitle display listens to it all the same. A WindowContext service.
// GUI thread only.
#include <QList>
#include <QString>

#include "notify/change_notifier.h"

namespace app {

struct SubtitleEntry {
  qint64 startMs = 0;
  qint64 endMs = 0;
  QString text;
};

class SubtitleModel : public toolkit::ChangeNotifier {
  Q_OBJECT
 public:
  QString text;
  QList<SubtitleEntry> entries;
};

}  // namespace app

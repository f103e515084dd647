#pragma once
// The focus of one guide, shared with its channel list and information pane:
// the focused channel (stream id text) and the programme offset in minutes.
// `setData` says the guide's channels may have been replaced
// (`channelsChanged`); `setCurrentChannel` is a plain move. Both notify.
// Owned by its guide. GUI-thread only.
#include <QString>

#include "notify/change_notifier.h"

namespace app::guide {

class ListFocusModel : public toolkit::ChangeNotifier {
  Q_OBJECT
 public:
  explicit ListFocusModel(int offsetMinutes, QObject* parent = nullptr)
      : toolkit::ChangeNotifier(parent), offsetMinutes(offsetMinutes) {}

  QString currentChannelId;
  int offsetMinutes;
  bool channelsChanged = false;

  void setData(const QString& channelId, int offset) {
    currentChannelId = channelId;
    offsetMinutes = offset;
    channelsChanged = true;
    notifyListeners();
  }
  void setCurrentChannel(const QString& channelId, int offset) {
    currentChannelId = channelId;
    offsetMinutes = offset;
    channelsChanged = false;
    notifyListeners();
  }
};

}  // namespace app::guide

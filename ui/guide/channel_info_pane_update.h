#pragma once
// The window's shared notifier of the guides' information panes: when it
// fires, a pane empties until the focus moves again. Nothing in the program
// fires it yet; it is kept for the screens that will. GUI-thread only.
#include <QString>

#include "notify/change_notifier.h"

namespace app::guide {

class ChannelInfoPaneUpdate : public toolkit::ChangeNotifier {
  Q_OBJECT
 public:
  using toolkit::ChangeNotifier::ChangeNotifier;
  QString title;
  QString details;
};

}  // namespace app::guide

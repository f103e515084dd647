#pragma once
// The window's role, asked of the host once at start-up: the master window
// (the first) or a client window. Never fails: without an answer the window
// counts as the master. GUI-thread only.
#include <QString>

#include "future/future.h"

namespace app {

class NativeAppCommunication;

class WindowCommunication {
 public:
  // Completes once the host answered (or failed).
  toolkit::Future<toolkit::Done> initialize(NativeAppCommunication& host);
  bool isMasterWindow = true;
  QString windowId;
};

}  // namespace app

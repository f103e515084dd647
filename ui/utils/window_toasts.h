#pragma once
// Which window shows an error toast that carries no window of its own (the
// log's error lines): the active window when it is one of ours, else the
// newest. Windows register while their app instance runs; the registry is
// the process's, since the log is. GUI-thread only.
namespace toolkit {
class WindowContext;
}

namespace app {

class WindowToasts {
 public:
  static void registerWindow(toolkit::WindowContext& context);
  static void unregisterWindow(toolkit::WindowContext& context);
};

}  // namespace app

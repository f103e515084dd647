#pragma once
// The window's answer to the host's question before it leaves full screen on
// Escape: does something open above the video take the key? A route over the
// shell (a dialog, a drawer, a page), the playback sheet or multiview does;
// the bare video does not. Made a child of the engine's view under the name
// the host looks for (embedding/back_key_owner.h). GUI thread only.
#include <QObject>

namespace toolkit {
class WindowContext;
}
class QWidget;

namespace app {

class BackKeyOwner : public QObject {
  Q_OBJECT
 public:
  BackKeyOwner(toolkit::WindowContext& context, QWidget* view);

  Q_INVOKABLE bool takesBackKey() const;

 private:
  toolkit::WindowContext& context_;
};

}  // namespace app

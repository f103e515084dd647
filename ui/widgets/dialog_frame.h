#pragma once
// The frame of the shared dialogs: an opaque near-black panel with a
// white title, a content widget and a row of text buttons, pushed as a modal
// dialog route on the window's navigator. Buttons are focusable (select
// clicks them); the one marked `autofocus` takes the focus when the dialog
// comes. The route owns the frame; GUI thread only.

#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

class QPushButton;

namespace toolkit {
class Route;
class WindowContext;
}  // namespace toolkit

namespace app {

struct DialogButton {
  QString label;
  std::function<void()> onPressed;
  bool autofocus = false;
};

class DialogFrame : public QWidget {
  Q_OBJECT
 public:
  DialogFrame(const QString& title, QWidget* content, const std::vector<DialogButton>& buttons);

  QPushButton* button(const QString& label) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Pushes `frame` as a dialog that a click outside dismisses.
toolkit::Route* pushDialog(toolkit::WindowContext& context, DialogFrame* frame, const QString& name);

// A text in white at `alpha` (0..1), wrapped.
QWidget* dialogMessage(const QString& text, double alpha);

}  // namespace app

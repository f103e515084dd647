#pragma once
// The pieces the Plex dialogs share: a focusable rounded button drawn in
// the Plex accent when focused, a wrapped label, and the dialog route
// (pushed over a dark barrier that a click outside dismisses). GUI thread
// only.
#include <functional>

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace toolkit {
class FocusNode;
class Route;
class WindowContext;
}  // namespace toolkit

namespace app {

class PlexDialogButton : public QWidget {
 public:
  // Select (the focus manager's activation) runs `action`.
  PlexDialogButton(const QString& name, const QString& label, std::function<void()> action, QWidget* parent);
  toolkit::FocusNode* node() const { return node_; }
  const QString& label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
  toolkit::FocusNode* node_;
};

QLabel* plexDialogText(const QString& value, const QString& style, QWidget* parent);

// A library section's row text: its type's icon, its title and its type in
// words ("Movies", "TV Shows", "Live TV"), on one line (a check box does
// not wrap). `type` is the server's ("movie", "show", "livetv", ...).
QString plexSectionRowText(const QString& title, const QString& type);

// Removes the dialog's route (when it is still up), then runs `then`.
void closePlexDialogThen(QWidget* dialog, std::function<void()> then);

toolkit::Route* pushPlexDialog(toolkit::WindowContext& context, QWidget* dialog, const QString& name,
                               QColor barrier = QColor(0, 0, 0, 222));

// Asks for the focus of `node` on the next turn of the loop (once the
// dialog's route is up and its scope attached).
void focusPlexDialogNodeSoon(QWidget* dialog, toolkit::FocusNode* node);

}  // namespace app

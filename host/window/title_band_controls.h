#pragma once
// The self-drawn controls of the title band: the caption and menu buttons,
// the speaker icon and the volume control. They paint on the band colour with
// white glyphs and report clicks; what a click does is the window's business.
// GUI thread only; each is a child of its window.

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

namespace orvel::window {

inline const QColor kBandColour(70, 70, 95);

// Command ids of the band's buttons and of the menus.
enum Command : int {
  kMinimizeCommand = 997,
  kMaximizeCommand = 998,
  kCloseCommand = 999,
  kVolumeCommand = 1001,
  kNewWindowCommand = 40001,
  kSettingsCommand = 40002,
  kAlwaysOnTopCommand = 40003,
  kExitCommand = 40004,
  kAboutCommand = 40005,
  kThisWindowOnTopCommand = 40006,
  kFullscreenCommand = 40008,
  kFileMenuCommand = 40010,
  kHelpMenuCommand = 40011,
};

class BandButton : public QAbstractButton {
  Q_OBJECT
 public:
  // `id` picks the face: 997 to 999 draw their glyph, others their text.
  BandButton(int id, const QString& text, QWidget* parent);
  int id() const { return id_; }
  // The maximise button's face follows the fullscreen state.
  void SetFullscreenFace(bool fullscreen);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int id_;
  bool fullscreenFace_ = false;
};

class SpeakerIcon : public QWidget {
 public:
  explicit SpeakerIcon(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Reports presses, drags and the release with x relative to its left edge;
// while the button is down the control keeps the mouse, also outside itself.
class VolumeControl : public QWidget {
  Q_OBJECT
 public:
  explicit VolumeControl(QWidget* parent);
  void SetDisplay(int volume, bool showPercentage);
  int volume() const { return volume_; }
  bool showsPercentage() const { return showPercentage_; }

 signals:
  void pressedAt(int x);
  void draggedTo(int x);
  void released();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int volume_ = 100;
  bool showPercentage_ = false;
};

}  // namespace orvel::window

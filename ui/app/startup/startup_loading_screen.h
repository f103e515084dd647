#pragma once
// The screen each window shows from its first frame until the main
// application replaces it: the television icon, "Orvel", a spinner, the
// current start-up message and an animated "Please wait..." line, on a
// transparent page so the video shows through.
//
// `StartupLoadingState` belongs to the window's entry; the screen only
// listens to it (the listener goes with the screen, so a message after the
// screen was removed changes nothing). Animations run on the window's clock
// and stop with the widget. GUI-thread only.
#include <functional>

#include <QString>
#include <QWidget>

#include "clock/clock.h"
#include "notify/change_notifier.h"

namespace app {

class StartupLoadingState : public toolkit::ChangeNotifier {
  Q_OBJECT
 public:
  explicit StartupLoadingState(QObject* parent = nullptr) : toolkit::ChangeNotifier(parent) {}

  const QString& message() const { return message_; }
  bool isComplete() const { return complete_; }
  // Notifies even when the text is unchanged.
  void updateMessage(const QString& text);
  void complete();

 private:
  QString message_ = QStringLiteral("Initializing Orvel...");
  bool complete_ = false;
};

// The animated line: the text followed by one to four full stops over a
// repeating 2-second cycle (1/6, 1/3, 1/3 and 1/6 of it).
class AnimatedLoadingText {
 public:
  static constexpr toolkit::Millis kCycle{2000};
  // The text shown at `elapsed` since the animation started.
  static QString textAt(const QString& text, toolkit::Millis elapsed);
};

// The stateless content: paints one message.
class StartupLoadingScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kWaitText = "Please wait while we initialize your streaming experience";

  StartupLoadingScreen(toolkit::Clock& clock, bool animate, QWidget* parent);
  void setMessage(const QString& message);
  const QString& message() const { return message_; }
  QString waitLine() const;
  // Called once, after the first frame of this screen was painted.
  void setFirstFrameCallback(std::function<void()> callback) { first_frame_ = std::move(callback); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  toolkit::Clock& clock_;
  toolkit::Millis started_;
  toolkit::Timer ticker_;
  QString message_;
  std::function<void()> first_frame_;
};

// Follows a StartupLoadingState: each notification shows its current message
// (several within one frame paint only the last).
class DynamicStartupLoadingScreen : public StartupLoadingScreen {
  Q_OBJECT
 public:
  DynamicStartupLoadingScreen(StartupLoadingState& state, toolkit::Clock& clock, bool animate, QWidget* parent);
};

}  // namespace app

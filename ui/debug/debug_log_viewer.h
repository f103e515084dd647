#pragma once
// `DebugLogViewer`: the performance log's lines (the UI log, newest last) in
// a black monospaced list coloured by kind, the process's resident memory,
// and three buttons: send the lines as an error report, copy them to the
// clipboard, clear the log. It refreshes itself every second on the
// window's clock, trimming the shared log to its newest 5,000 lines, and
// keeps the view at the end until the user scrolls up.
//
// Keys (key-down only): Left/Right choose a button, Up/Down scroll by 50 px,
// select runs the focused button, back closes the page. Messages go to the
// window's message bar for 4 s. The page owns its timer and focus nodes.
// GUI thread only.
#include <QColor>
#include <QString>
#include <QStringList>

#include "clock/clock.h"
#include "view/view.h"

class QLabel;
class QScrollArea;

namespace toolkit {
class FocusScope;
class WindowContext;
}  // namespace toolkit

namespace app {

class DebugActionButton;

// What "send" did, told to the user in so many words.
enum class LogSendOutcome { empty, reportingOff, handedOn };

class DebugLogViewer : public toolkit::View {
 public:
  static constexpr int kMaxReportBytes = 64 * 1024;
  static constexpr int kScrollStep = 50;

  explicit DebugLogViewer(toolkit::WindowContext& context, QWidget* parent = nullptr);
  ~DebugLogViewer() override;

  // The newest whole lines whose UTF-8 text, joined by line feeds, fits in
  // `maxBytes` (a single longer line keeps its tail).
  static QString newestText(const QStringList& lines, int maxBytes = kMaxReportBytes);
  // The colour of a line by its text.
  static QColor lineColor(const QString& line);
  // Resident memory from /proc/self/statm, "N/A" when it cannot be read.
  static QString memoryText();
  static QString sendMessage(LogSendOutcome outcome);

  const QStringList& shownLines() const { return lines_; }
  int currentButton() const { return current_button_; }
  bool autoScroll() const { return auto_scroll_; }
  QString statusText() const;
  QString titleText() const;
  int scrollOffset() const;

  LogSendOutcome sendLogsToServer();
  void copyLogsToClipboard();
  void clearLogs();

 protected:
  void rebuild() override;

 private:
  class Lines;
  void updateLogs();
  void tick();
  void scrollBy(int delta);
  bool focusButton(int index);

  toolkit::WindowContext& context_;
  toolkit::FocusScope* scope_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  Lines* body_ = nullptr;
  DebugActionButton* buttons_[3] = {nullptr, nullptr, nullptr};
  QStringList lines_;
  QString memory_ = QStringLiteral("N/A");
  bool auto_scroll_ = true;
  int current_button_ = 0;
  toolkit::Timer timer_;
};

}  // namespace app

#pragma once
// Turns SIGTERM, SIGINT and SIGHUP (a desktop log-out, Ctrl+C, a closed
// terminal) into a `quitRequested` signal on the GUI thread, so the program
// ends the way closing its windows ends it: settings saved and the run marked
// as ended cleanly, rather than read as a crash at the next start.
//
// The handlers only write the signal's number to a pipe (async-signal-safe);
// the event loop reads it. One instance per process, made on the GUI thread
// after the QCoreApplication; a second instance installs nothing. Destroying
// it puts the default actions back, so a signal after the event loop ended
// still ends the process.
#include <QObject>

class QSocketNotifier;

namespace orvel::platform {

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // False when the pipe or the handlers could not be had (or another
  // instance holds them); the signals then keep their default action.
  bool installed() const { return installed_; }

  // "SIGTERM", "SIGINT", "SIGHUP", or the number as text.
  static QString Name(int signal);

 signals:
  // Once per signal received; the program decides how to quit.
  void quitRequested(int signal);

 private:
  void ReadPending();

  QSocketNotifier* notifier_ = nullptr;
  bool installed_ = false;
};

}  // namespace orvel::platform

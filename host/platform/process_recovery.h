#pragma once
// The crash-recovery state of the whole process, over its state file.
//
// The previous run's state is read once, by the first window that opens:
// that window alone reports an unclean end, and every later window of the
// same process reports nothing (the "running" it would find is this run's
// own). "running" stays set while any window is open and is cleared when
// the last one closes, so a crash while a second window lives is still seen
// by the next start. Every window's channel calls that change its player
// are recorded as the last action (queries are not: they come several times
// a second).
//
// A run that ended without closing was killed or crashed: only a crash
// report the crash handler wrote after the run's last recorded action says
// it crashed (a report is replaced on every crash, so an older one says
// nothing of a later kill).
//
// One per process (`ForProcess`), shared by the windows' handlers; tests make
// their own. GUI thread; guarded anyway, since handlers may close late.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvel::platform {

class ProcessRecovery {
 public:
  // `path` empty: nothing is read or written, and nothing reported.
  // `crashReportPath`: where the crash handler writes its report.
  explicit ProcessRecovery(std::string path, std::string crashReportPath = {});

  // The process's one instance, over GetStateFilePath().
  static std::shared_ptr<ProcessRecovery> ForProcess();

  // A window opens. The first call of the process answers the last action
  // of a previous run that ended without closing ("unknown" when it named
  // none), or nothing after a clean end; later calls always answer nothing.
  std::optional<std::string> OpenWindow();
  // Whether the run that OpenWindow found unclosed ended in a crash.
  bool PreviousRunCrashed();
  void RecordAction(const std::string& action);
  // The last open window closing marks the run as ended cleanly.
  void CloseWindow();

 private:
  const std::string path_;
  const std::string crashReportPath_;
  std::mutex mutex_;
  bool read_ = false;
  bool previousCrashed_ = false;
  int openWindows_ = 0;
};

}  // namespace orvel::platform

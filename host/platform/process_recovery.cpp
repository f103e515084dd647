/*
 * Keeps a state file that says whether the process is running and what it did last. The first
 * OpenWindow reads what the previous run left and then marks this run as running; RecordAction
 * updates the action, and the last CloseWindow marks a clean end. One mutex guards the counters
 * and the file writes together.
 */
#include "platform/process_recovery.h"

#include <sys/stat.h>

#include "platform/crash_handler.h"
#include "platform/recovery_state_file.h"

namespace orvel::platform {

namespace {

// The report's time of last change in ms since 1970; nothing when there is none.
std::optional<int64_t> ReportWrittenMs(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // 5 s and 123456789 ns become 5123 ms, the unit compared with lastActionTs.
  return int64_t{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1000000;
}

}  // namespace

ProcessRecovery::ProcessRecovery(std::string path, std::string crashReportPath)
    : path_(std::move(path)), crashReportPath_(std::move(crashReportPath)) {}

std::shared_ptr<ProcessRecovery> ProcessRecovery::ForProcess() {
  static const std::shared_ptr<ProcessRecovery> instance =
      std::make_shared<ProcessRecovery>(GetStateFilePath(), DefaultCrashReportPath());
  return instance;
}

bool ProcessRecovery::PreviousRunCrashed() {
  std::lock_guard lock(mutex_);
  return previousCrashed_;
}

std::optional<std::string> ProcessRecovery::OpenWindow() {
  std::lock_guard lock(mutex_);
  ++openWindows_;
  if (path_.empty() || read_) return std::nullopt;
  read_ = true;
  // The read must come before the write, which would replace the previous run's state with this
  // run's own.
  const RecoveryState previous = ReadStateFile(path_);
  WriteStateFile(path_, true, "startup", NowMs());
  if (!previous.running) return std::nullopt;
  const std::optional<int64_t> report = ReportWrittenMs(crashReportPath_);
  // With the last action at 1000, a report from 1500 means a crash and one from 900 belongs to an
  // earlier run; no report means no crash.
  previousCrashed_ = report && *report >= previous.lastActionTs;
  return previous.lastAction.empty() ? "unknown" : previous.lastAction;
}

void ProcessRecovery::RecordAction(const std::string& action) {
  std::lock_guard lock(mutex_);
  // With no window open, a late action would mark a cleanly ended run as running again.
  if (path_.empty() || openWindows_ == 0) return;
  WriteStateFile(path_, true, action, NowMs());
}

void ProcessRecovery::CloseWindow() {
  std::lock_guard lock(mutex_);
  // A surplus close leaves the count at zero, so the next window is still counted properly.
  if (openWindows_ > 0) --openWindows_;
  if (path_.empty() || openWindows_ > 0) return;
  WriteStateFile(path_, false, "shutdown", NowMs());
}

}  // namespace orvel::platform

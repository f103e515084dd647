#include "platform/process_recovery.h"

#include "platform/recovery_state_file.h"

namespace orvel::platform {

ProcessRecovery::ProcessRecovery(std::string path) : path_(std::move(path)) {}

std::shared_ptr<ProcessRecovery> ProcessRecovery::ForProcess() {
  static const std::shared_ptr<ProcessRecovery> instance = std::make_shared<ProcessRecovery>(GetStateFilePath());
  return instance;
}

std::optional<std::string> ProcessRecovery::OpenWindow() {
  std::lock_guard lock(mutex_);
  ++openWindows_;
  if (path_.empty() || read_) return std::nullopt;
  read_ = true;
  const RecoveryState previous = ReadStateFile(path_);
  WriteStateFile(path_, true, "startup", NowMs());
  if (!previous.running) return std::nullopt;
  return previous.lastAction.empty() ? "unknown" : previous.lastAction;
}

void ProcessRecovery::RecordAction(const std::string& action) {
  std::lock_guard lock(mutex_);
  if (path_.empty() || openWindows_ == 0) return;
  WriteStateFile(path_, true, action, NowMs());
}

void ProcessRecovery::CloseWindow() {
  std::lock_guard lock(mutex_);
  if (openWindows_ > 0) --openWindows_;
  if (path_.empty() || openWindows_ > 0) return;
  WriteStateFile(path_, false, "shutdown", NowMs());
}

}  // namespace orvel::platform

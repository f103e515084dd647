#pragma once
// The crash-recovery state: whether a window's channel handler was live and
// which channel call came last. A handler that starts and finds "running"
// still set knows that the previous run ended without tearing down.
//
// The file holds three lines, "running=1|0", "lastAction=<text>" and
// "lastActionTs=<ms since 1970>", and lives in the user's private state
// folder. Writes replace it whole (temporary file and rename), so a crash
// mid-write leaves the earlier state; a link planted at its place is never
// followed. GUI thread only. The windows reach it through ProcessRecovery
// (process_recovery.h), which reads it once for the whole process.

#include <cstdint>
#include <string>

namespace orvel::platform {

struct RecoveryState {
  bool running = false;
  std::string lastAction;
  int64_t lastActionTs = 0;
};

// "<state folder>/orvel_windows_fullscreen_native_marker.txt"; empty when the
// state folder is unusable (then nothing is written or read).
std::string GetStateFilePath();
// Silently does nothing when the file cannot be written.
void WriteStateFile(const std::string& path, bool running, const std::string& action, int64_t timeMs);
// A missing or unreadable file reads as the empty record; malformed lines
// are skipped, and later keys overwrite earlier ones.
RecoveryState ReadStateFile(const std::string& path);

// Milliseconds since 1 January 1970 UTC from the system clock.
int64_t NowMs();

}  // namespace orvel::platform

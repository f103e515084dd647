#pragma once
// Writes a crash report when the process receives SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE or SIGILL, then lets the signal end the process as it would have.
//
// The report ("Orvel_Crash.dmp", mode 0600, replaced on every crash) holds the
// program's version and build (its build type and GNU build id), the signal,
// the faulting thread and a backtrace whose frames carry their file, offset
// and, where the file's symbol table has one, the function's (mangled) name.
// The message on stderr names the report's path. The handler runs on its own
// stack (a stack overflow can still be reported) and, but for dladdr (which
// backtrace_symbols_fd also calls), only async-signal-safe calls; the path is
// fixed at installation.

#include <string>

namespace orvel::platform {

inline constexpr const char* kCrashReportName = "Orvel_Crash.dmp";

// The report's path in the per-user state folder; empty when that folder
// cannot be had.
std::string DefaultCrashReportPath();
// Installs the handlers once per process; false when `reportPath` is empty.
bool InstallCrashHandler(const std::string& reportPath);

}  // namespace orvel::platform

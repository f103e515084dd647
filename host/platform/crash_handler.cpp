#include "platform/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "platform/user_folders.h"

namespace orvel::platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
char g_report_path[4096];
constexpr size_t kAltStackSize = 64 * 1024;

void write_text(int fd, const char* text) {
  size_t length = std::strlen(text);
  while (length > 0) {
    ssize_t written = write(fd, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

void write_number(int fd, long value) {
  char digits[24];
  int n = 0;
  bool negative = value < 0;
  unsigned long rest = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest && n < 22);
  char out[24];
  int m = 0;
  if (negative) out[m++] = '-';
  while (n) out[m++] = digits[--n];
  out[m] = '\0';
  write_text(fd, out);
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
  }
}

void on_fatal_signal(int signal, siginfo_t* info, void*) {
  write_text(STDERR_FILENO, "CRASH DETECTED! Writing crash report...\n");
  // A fresh file, so an older report's wider mode does not carry over.
  unlink(g_report_path);
  int fd = open(g_report_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    write_text(fd, "Orvel crash report\nsignal: ");
    write_number(fd, signal);
    write_text(fd, " (");
    write_text(fd, signal_name(signal));
    write_text(fd, ")\ncode: ");
    write_number(fd, info ? info->si_code : 0);
    write_text(fd, "\nprocess: ");
    write_number(fd, getpid());
    write_text(fd, "\nthread: ");
    write_number(fd, static_cast<long>(syscall(SYS_gettid)));
    write_text(fd, "\nbacktrace:\n");
    void* frames[64];
    int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
    write_text(STDERR_FILENO,
               "Orvel has encountered a fatal error and needs to close. A crash report (Orvel_Crash.dmp) has "
               "been generated.\n");
  } else {
    // Claiming a report that does not exist would send the user looking for it.
    write_text(STDERR_FILENO, "Failed to create crash report file\n");
    write_text(STDERR_FILENO, "Orvel has encountered a fatal error and needs to close.\n");
  }
  // SA_RESETHAND restored the default action; raising again ends the process
  // with this signal, as if no handler had run.
  raise(signal);
}

}  // namespace

std::string DefaultCrashReportPath() {
  std::string folder = StateFolder();
  return folder.empty() ? "" : folder + "/" + kCrashReportName;
}

bool InstallCrashHandler(const std::string& reportPath) {
  if (reportPath.empty() || reportPath.size() >= sizeof g_report_path) return false;
  std::memcpy(g_report_path, reportPath.c_str(), reportPath.size() + 1);

  // backtrace() loads its unwinder on first use, which is not safe inside a
  // signal handler; one call here does it in advance.
  void* warm[1];
  backtrace(warm, 1);

  static char* alt_stack = new char[kAltStackSize];
  stack_t stack{};
  stack.ss_sp = alt_stack;
  stack.ss_size = kAltStackSize;
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
  return true;
}

}  // namespace orvel::platform

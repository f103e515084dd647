#include "platform/crash_handler.h"

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/elf_symbols.h"
#include "platform/user_folders.h"

#ifndef ORVEL_VERSION
#define ORVEL_VERSION "unknown"
#endif
#ifndef ORVEL_BUILD_TYPE
#define ORVEL_BUILD_TYPE "unknown"
#endif

namespace orvel::platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
char g_report_path[4096];
// "version: ...\nbuild: ...\n", made at installation: the handler formats nothing.
char g_build_lines[256];
constexpr size_t kAltStackSize = 64 * 1024;
constexpr int kMaxFrames = 64;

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

void write_hex(int fd, uintptr_t value) {
  char out[2 + 2 * sizeof value + 1];
  int n = 0;
  out[n++] = '0';
  out[n++] = 'x';
  bool started = false;
  for (int shift = static_cast<int>(8 * sizeof value) - 4; shift >= 0; shift -= 4) {
    const unsigned digit = (value >> shift) & 0xF;
    if (!digit && !started && shift) continue;
    started = true;
    out[n++] = "0123456789abcdef"[digit];
  }
  out[n] = '\0';
  write_text(fd, out);
}

// The program file's GNU build id in hex (what tells one build's symbols from
// another's); empty when the file carries none.
int build_id_of_program(dl_phdr_info* info, size_t, void* out) {
  auto* text = static_cast<char*>(out);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    const char* note = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
    const char* end = note + segment.p_memsz;
    while (note + sizeof(ElfW(Nhdr)) <= end) {
      const auto* header = reinterpret_cast<const ElfW(Nhdr)*>(note);
      const char* name = note + sizeof *header;
      const char* desc = name + ((header->n_namesz + 3) & ~3u);
      if (header->n_type == NT_GNU_BUILD_ID && header->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
        for (unsigned b = 0; b < header->n_descsz && b < 32; ++b) {
          std::snprintf(text + 2 * b, 3, "%02x", static_cast<unsigned char>(desc[b]));
        }
        return 1;
      }
      note = desc + ((header->n_descsz + 3) & ~3u);
    }
  }
  return 1;  // the first entry is the program itself; the libraries are not asked
}

// One line a frame: "#3 0x55d0c1a2b3c4 /usr/lib/libQt6Core.so.6+0x2f1a0 _ZN7QObject5eventEP6QEvent+0x1c",
// the name left out where no symbol covers the address.
void write_frames(int fd, void* const* frames, int count) {
  for (int i = 0; i < count; ++i) {
    const FrameSymbol symbol = SymbolOf(frames[i], "/proc/self/exe");
    write_text(fd, "#");
    write_number(fd, i);
    write_text(fd, " ");
    write_hex(fd, reinterpret_cast<uintptr_t>(frames[i]));
    if (symbol.file || symbol.file_offset) {
      write_text(fd, " ");
      write_text(fd, symbol.file ? symbol.file : "?");
      write_text(fd, "+");
      write_hex(fd, symbol.file_offset);
    }
    if (symbol.name) {
      write_text(fd, " ");
      write_text(fd, symbol.name);
      write_text(fd, "+");
      write_hex(fd, symbol.name_offset);
    }
    write_text(fd, "\n");
  }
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
    write_text(fd, "Orvel crash report\n");
    write_text(fd, g_build_lines);
    write_text(fd, "signal: ");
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
    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    write_frames(fd, frames, count);
    close(fd);
    // Where the report is: the user is asked to find it and send it.
    write_text(STDERR_FILENO, "Orvel has encountered a fatal error and needs to close. A crash report (");
    write_text(STDERR_FILENO, g_report_path);
    write_text(STDERR_FILENO, ") has been generated.\n");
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

  char build_id[65] = "";
  dl_iterate_phdr(build_id_of_program, build_id);
  std::snprintf(g_build_lines, sizeof g_build_lines, "version: %s\nbuild: %s, build id %s\n", ORVEL_VERSION,
                ORVEL_BUILD_TYPE, build_id[0] ? build_id : "none");

  // backtrace() loads its unwinder on first use, and dladdr1 the loader's
  // symbol lookup, neither safe inside a signal handler; one call here does
  // both in advance.
  void* warm[1];
  backtrace(warm, 1);
  SymbolOf(reinterpret_cast<const void*>(&InstallCrashHandler), "/proc/self/exe");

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

/*
 * Turns quit signals into a Qt signal by way of a pipe. The handler only writes the signal's
 * number to the pipe; the notifier wakes the event loop, where ReadPending emits quitRequested
 * outside the handler's limits. The pipe and the handlers belong to the process, so one instance
 * at a time holds them.
 */
#include "platform/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace orvel::platform {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handlers, so plain ints: -1 while no instance holds them.
std::atomic<int> g_writeEnd{-1};
std::atomic<int> g_readEnd{-1};
std::atomic<bool> g_held{false};

void OnQuitSignal(int signal) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const int fd = g_writeEnd.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a quit request: dropping this one loses nothing.
    [[maybe_unused]] ssize_t written = write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  bool expected = false;
  // A second instance stops here, before installed_ is set, so its destructor leaves the first
  // one's handlers alone.
  if (!g_held.compare_exchange_strong(expected, true)) return;
  int ends[2];
  // Non-blocking at both ends: the handler must not hang on a full pipe, and ReadPending must
  // return from an empty one.
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_held = false;
    return;
  }
  g_readEnd = ends[0];
  // Stored before the handlers are installed, so the first signal already finds the pipe.
  g_writeEnd = ends[1];
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls elsewhere in the process carry on.
  action.sa_flags = SA_RESTART;
  for (int signal : kQuitSignals) sigaction(signal, &action, nullptr);
  notifier_ = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadPending(); });
  installed_ = true;
}

QuitSignals::~QuitSignals() {
  if (!installed_) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // The default actions return before the pipe closes, so that a later signal does not write to a
  // closed or reused descriptor.
  for (int signal : kQuitSignals) sigaction(signal, &action, nullptr);
  delete notifier_;
  const int writeEnd = g_writeEnd.exchange(-1);
  const int readEnd = g_readEnd.exchange(-1);
  close(writeEnd);
  close(readEnd);
  // Cleared last: a new instance may start only once the old ends are gone.
  g_held = false;
}

QString QuitSignals::Name(int signal) {
  switch (signal) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QString::number(signal);
  }
}

// Empties the pipe and emits once for each byte, so two signals that arrived together give two
// emissions.
void QuitSignals::ReadPending() {
  unsigned char bytes[16];
  for (;;) {
    const ssize_t got = read(g_readEnd.load(), bytes, sizeof bytes);
    if (got <= 0) return;
    for (ssize_t i = 0; i < got; ++i) emit quitRequested(bytes[i]);
  }
}

}  // namespace orvel::platform

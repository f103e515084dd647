/*
 * Keeps one primary process per folder with a lock file, and passes new-window requests to it over
 * a local socket. Acquire decides the role; StartListening works only while the lock is held, and
 * OnConnection then answers requests from the event loop. The sending side uses plain POSIX calls
 * and repeats try_once until it gets a definite outcome or the deadline passes. Both sides share
 * the request and answer strings from the header.
 */
#include "platform/single_instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QPointer>
#include <cerrno>
#include <cstring>

Q_LOGGING_CATEGORY(lcInstance, "orvel.instance", QtWarningMsg)

namespace orvel::platform {
namespace {

// Monotonic, so that a change of the wall clock cannot stretch or cut a deadline.
int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// One attempt: connect, send the request, wait for the answer. -1: nobody
// listens yet (try again), 0: failed, 1: accepted.
int try_once(const std::string& path, int64_t deadline) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 characters pass and 108
  // are refused.
  if (path.size() >= sizeof address.sun_path) {
    close(fd);
    return 0;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int error = errno;
    close(fd);
    // No socket file, or a file with no listener behind it, can pass once the first process is up;
    // other errors end the attempts.
    return error == ENOENT || error == ECONNREFUSED ? -1 : 0;
  }
  size_t length = std::strlen(kNewWindowRequest);
  // Without MSG_NOSIGNAL, a peer that has already closed would raise SIGPIPE and could end this
  // process.
  bool sent = send(fd, kNewWindowRequest, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
  char answer[8] = {};
  size_t got = 0;
  // A stream may deliver the answer in pieces. The time left is worked out anew for each wait, and
  // the last byte of the buffer stays zero for strcmp.
  while (sent && got < std::strlen(kNewWindowAccepted)) {
    pollfd waiting{fd, POLLIN, 0};
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0 || poll(&waiting, 1, left) <= 0) break;
    ssize_t n = recv(fd, answer + got, sizeof answer - 1 - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return std::strcmp(answer, kNewWindowAccepted) == 0 ? 1 : 0;
}

}  // namespace

SingleInstance::SingleInstance(std::string folder) : folder_(std::move(folder)) {}

// The socket file is removed while the lock is still held; the other way round, this could delete
// the socket of a process that had just taken over.
SingleInstance::~SingleInstance() {
  StopListening();
  if (lock_) lock_->unlock();
}

void SingleInstance::StopListening() {
  delete server_;  // closes the socket and removes its file
  server_ = nullptr;
}

SingleInstance::Role SingleInstance::Acquire() {
  if (folder_.empty()) return Role::unavailable;
  lock_ = std::make_unique<QLockFile>(QString::fromStdString(folder_ + "/Orvel_SingleInstance_Mutex.lock"));
  // Only a lock whose process is gone is stale; age alone never is.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) return Role::primary;
  if (lock_->error() == QLockFile::LockFailedError) return Role::secondary;
  qCWarning(lcInstance) << "Single-instance lock unavailable in" << folder_.c_str();
  return Role::unavailable;
}

bool SingleInstance::StartListening() {
  if (!lock_ || !lock_->isLocked()) return false;
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QString path = QString::fromStdString(SocketPath());
  // Holding the lock proves that a socket file left here is stale.
  QLocalServer::removeServer(path);
  if (!server_->listen(path)) {
    qCWarning(lcInstance) << "Cannot listen for new-window requests:" << server_->errorString();
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
  return true;
}

void SingleInstance::OnConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Requests are one short line; anything longer or different is not ours.
      if (socket->bytesAvailable() > 64) return socket->disconnectFromServer();
      // An unfinished line stays buffered, and the next readyRead looks at it again.
      if (!socket->canReadLine()) return;
      QByteArray line = socket->readLine();
      if (line == kNewWindowRequest) {
        qCInfo(lcInstance) << "New window requested by a second start";
        emit newWindowRequested();
        socket->write(kNewWindowAccepted);
        socket->flush();
      }
      socket->disconnectFromServer();
    });
  }
}

// The deadline covers both the retries and the wait for an answer. Only -1, where nothing was
// sent, leads to another attempt, so one call does not deliver its request twice. The first
// attempt is made even with a timeout of 0.
bool SingleInstance::SendNewWindowRequest(const std::string& socketPath, int timeoutMs) {
  int64_t deadline = now_ms() + timeoutMs;
  for (;;) {
    int outcome = try_once(socketPath, deadline);
    if (outcome >= 0) return outcome == 1;
    if (now_ms() >= deadline) return false;
    usleep(50 * 1000);  // the first process is still starting its event loop
  }
}

}  // namespace orvel::platform

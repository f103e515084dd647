/*
 * Runs one client's socket from a poll loop while other threads hand it frames. They change the
 * outbox or the connected flag first and then signal an eventfd, which ends the loop's wait. The
 * mutex guards the outbox and its byte count, and is never held during socket calls.
 */
#include "server/websocket_client.h"

#include "server/websocket_frame_scanner.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace vp {

namespace {

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

WebSocketClient::WebSocketClient(int socket_fd) : fd(socket_fd), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WebSocketClient::~WebSocketClient() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void WebSocketClient::wake() {
  uint64_t one = 1;
  // The eventfd's counter keeps a signal sent before poll starts, so it is not lost.
  if (wake_fd_ >= 0) [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

bool WebSocketClient::enqueue(std::shared_ptr<const std::string> frame, size_t limit_bytes) {
  if (!connected.load()) return false;
  {
    std::lock_guard lock(outbox_mutex_);
    // The count includes all of a partly sent front frame. With a limit of 100 and 80 queued, 20
    // more bytes fit and 21 drop the client.
    if (queued_bytes_ + frame->size() > limit_bytes) {
      connected = false;
    } else {
      queued_bytes_ += frame->size();
      outbox_.push_back(std::move(frame));
    }
  }
  wake();
  return connected.load();
}

void WebSocketClient::disconnect() {
  connected = false;
  wake();
}

void WebSocketClient::serve(const std::atomic<bool>& running, int stall_ms) {
  FrameScanner scanner;
  size_t front_offset = 0;  // bytes of the first queued frame already sent
  int64_t last_progress = now_ms();
  while (running.load() && connected.load()) {
    bool has_output;
    {
      std::lock_guard lock(outbox_mutex_);
      has_output = !outbox_.empty();
    }
    // POLLOUT is asked for only with output waiting; an idle writable socket would otherwise make
    // poll return at once, over and over.
    pollfd fds[2] = {{fd, short(POLLIN | (has_output ? POLLOUT : 0)), 0}, {wake_fd_, POLLIN, 0}};
    // The timeout bounds how long a cleared `running` goes unnoticed, and lets the stall check run
    // on a silent socket.
    int ready = ::poll(fds, 2, 1000);
    if (ready < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] auto n = ::read(wake_fd_, &count, sizeof count);
    }
    if (fds[0].revents & POLLIN) {
      unsigned char buffer[1024];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0) break;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      if (n > 0 && scanner.feed(buffer, size_t(n))) break;
    } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      break;
    }
    // Idle time does not count as a stall.
    if (!has_output) {
      last_progress = now_ms();
      continue;
    }
    if (fds[0].revents & POLLOUT) {
      std::shared_ptr<const std::string> frame;
      {
        std::lock_guard lock(outbox_mutex_);
        // Sending without the lock works because only this thread pops, and enqueue adds at the
        // back.
        frame = outbox_.front();
      }
      ssize_t n = ::send(fd, frame->data() + front_offset, frame->size() - front_offset, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      if (n > 0) {
        last_progress = now_ms();
        front_offset += size_t(n);
        // After 600 of 1000 bytes the frame stays in front and the next send starts at offset 600.
        if (front_offset == frame->size()) {
          front_offset = 0;
          std::lock_guard lock(outbox_mutex_);
          queued_bytes_ -= frame->size();
          outbox_.pop_front();
        }
      }
    }
    if (now_ms() - last_progress > stall_ms) break;
  }
  connected = false;
  // Frames left unsent would reach the client cut off, and a client that
  // reads nothing would keep the closed socket's data queued for minutes:
  // reset the connection instead.
  std::lock_guard lock(outbox_mutex_);
  if (!outbox_.empty()) {
    // Linger with a zero timeout makes the final close discard unsent data.
    linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
}

}  // namespace vp

#pragma once
// One connected client of the server's push channel.
//
// The channel is one-way: the server sends text frames, and reads only to
// notice that the client has gone (a close frame, end of stream, an error).
// Each client has its own thread running `serve`, which writes what the
// broadcasts queued; a broadcast only queues, so it never waits for a slow
// client. A client whose queue would pass its byte limit, or whose socket
// takes nothing for `stall_ms`, is dropped.
//
// Shared between the server's client list and its thread; `enqueue` and
// `disconnect` may be called from any thread. The socket stays owned by
// whoever launched the thread: `serve` never closes it.

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace vp {

struct WebSocketClient {
  explicit WebSocketClient(int socket_fd);
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  const int fd;
  std::atomic<bool> connected{true};

  // Queues a frame; false, and the client dropped, when the queue would then
  // hold more than `limit_bytes`.
  bool enqueue(std::shared_ptr<const std::string> frame, size_t limit_bytes);
  // Clears `connected` and wakes `serve`.
  void disconnect();
  // Runs until the client leaves, `running` is cleared or it is disconnected.
  void serve(const std::atomic<bool>& running, int stall_ms);

 private:
  void wake();

  int wake_fd_;
  std::mutex outbox_mutex_;
  std::deque<std::shared_ptr<const std::string>> outbox_;
  size_t queued_bytes_ = 0;
};

}  // namespace vp

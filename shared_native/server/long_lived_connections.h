#pragma once
// Threads of their own for connections that stay open for a long time
// (streams, WebSocket clients), so that they never occupy the request workers.
//
// `launch` takes ownership of the socket: the registry closes it after the
// body has returned, never before, so `shutdown_all` can never touch a reused
// handle. The number of such connections is capped; `launch` refuses beyond
// it and leaves the socket with the caller. `join_all` waits for every body;
// bodies must end once their socket is shut down. Thread-safe.

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace vp {

class LongLivedConnections {
 public:
  explicit LongLivedConnections(size_t capacity) : capacity_(capacity) {}
  LongLivedConnections(const LongLivedConnections&) = delete;
  LongLivedConnections& operator=(const LongLivedConnections&) = delete;
  ~LongLivedConnections() { join_all(); }

  bool launch(int fd, std::function<void()> body);
  // Shuts down both directions of every open socket.
  void shutdown_all();
  void join_all();
  size_t count() const;

 private:
  struct Entry {
    int fd;
    bool done = false;
    std::thread thread;
  };
  void reap_locked(std::list<std::thread>& finished);

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;
};

}  // namespace vp

#pragma once
// Threads of their own for connections that stay open for a long time
// (streams, WebSocket clients), so that they never occupy the request workers.
//
// `launch` takes ownership of the socket: the registry closes it after the
// body has returned, never before, so `shutdown_all` can never touch a reused
// handle. The number of such connections is capped. A place is taken with
// `reserve` before anything is sent to the client, so that a connection
// refused for want of room is refused before its first byte; `launch` then
// only fails when no thread can be started, and leaves the socket with the
// caller. `join_all` waits for every body; bodies must end once their socket
// is shut down. Thread-safe.

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace vp {

class LongLivedConnections {
 public:
  // A reserved place; given back when dropped unused.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (owner_) owner_->give_back();
    }
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    friend class LongLivedConnections;
    explicit Slot(LongLivedConnections* owner) : owner_(owner) {}
    LongLivedConnections* owner_ = nullptr;
  };

  explicit LongLivedConnections(size_t capacity) : capacity_(capacity) {}
  LongLivedConnections(const LongLivedConnections&) = delete;
  LongLivedConnections& operator=(const LongLivedConnections&) = delete;
  ~LongLivedConnections() { join_all(); }

  // An empty slot when every place is taken or reserved.
  Slot reserve();
  // Runs `body` on a thread of its own in the reserved place; false when the
  // slot is empty or no thread could be started (the place is given back).
  bool launch(Slot slot, int fd, std::function<void()> body);
  bool launch(int fd, std::function<void()> body) { return launch(reserve(), fd, std::move(body)); }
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
  void give_back();

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;
  size_t reserved_ = 0;  // places promised to connections not launched yet
};

}  // namespace vp

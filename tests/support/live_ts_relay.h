#pragma once
// A live channel on 127.0.0.1 for tests and benchmarks: one ffmpeg process
// writes an MPEG transport stream to a pipe (paced by the caller's "-re"),
// and every HTTP client receives the stream from the moment it connects, in
// whole 188-byte packets, as one endless response. Several clients may watch
// at once; a client that falls 32 MiB behind is dropped.
//
// cut(ms) behaves like a channel that goes down: every client's connection
// is closed at once and new requests are answered 503 until the time has
// passed, while ffmpeg keeps producing (the bytes of that time are lost).
//
// Threads: the accept thread, the pipe reader and one sender per client; the
// public calls may come from any thread. The destructor ends ffmpeg, closes
// every connection and joins every thread.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class LiveTsRelay {
 public:
  // `ffmpeg_input` is everything between "ffmpeg" and the output options,
  // for example "-re -stream_loop -1 -i file.ts -c copy"; the relay adds
  // "-f mpegts" plus `output_options` and the pipe.
  explicit LiveTsRelay(const std::string& ffmpeg_input, const std::string& output_options = "");
  ~LiveTsRelay();
  LiveTsRelay(const LiveTsRelay&) = delete;
  LiveTsRelay& operator=(const LiveTsRelay&) = delete;

  uint16_t port() const { return port_; }
  std::string url(const std::string& path = "/channel.ts") const;

  // Waits until ffmpeg has produced `count` bytes in all; false on time-out
  // or when ffmpeg ended first.
  bool wait_for_bytes(uint64_t count, int timeout_ms) const;
  uint64_t bytes_produced() const { return produced_.load(); }
  void cut(int milliseconds);
  size_t clients() const;
  // Requests answered 503 during cuts.
  uint64_t refused() const { return refused_.load(); }

 private:
  struct Client {
    int fd = -1;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<const std::string>> queue;
    size_t queued = 0;
    bool closed = false;
  };
  void accept_loop();
  void read_loop();
  void serve(int fd);
  void send_loop(const std::shared_ptr<Client>& client);
  bool cut_active() const;
  static void drop(Client& client);
  void close_clients_locked();  // under mutex_

  pid_t ffmpeg_ = -1;
  int pipe_fd_ = -1;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ended_{false};
  std::atomic<uint64_t> produced_{0};
  std::atomic<uint64_t> refused_{0};
  std::atomic<int64_t> cut_until_ms_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable produced_wake_;
  std::vector<std::shared_ptr<Client>> clients_;
  std::vector<std::thread> threads_;  // under mutex_
  std::thread reader_;
  std::thread acceptor_;
};

}  // namespace testing_support

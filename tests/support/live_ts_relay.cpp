/*
 * Runs ffmpeg behind a pipe and fans its output out to HTTP clients. The reader thread cuts the
 * pipe's bytes into whole packets and queues each piece, shared and not copied, to every
 * registered client; a thread per connection answers the request and then drains its own queue
 * into the socket. mutex_ guards the client and thread lists, and each client's own mutex guards
 * its queue. Where both are needed, mutex_ is taken first.
 */
#include "support/live_ts_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testing_support {
namespace {

constexpr size_t kPacket = 188;
constexpr size_t kMaxQueued = 32u << 20;

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool send_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return; a SIGPIPE would by default end the
    // whole test process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Reads up to the blank line that ends a request head; false after 5 s or on close.
bool read_head(int fd) {
  std::string head;
  char buffer[2048];
  const int64_t deadline = now_ms() + 5000;
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd ready{fd, POLLIN, 0};
    // Recomputed on each turn, so a client that sends its head byte by byte still has only 5 s in
    // all.
    int left = int(deadline - now_ms());
    if (left <= 0 || ::poll(&ready, 1, left) <= 0) return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    head.append(buffer, size_t(n));
    if (head.size() > 65536) return false;
  }
  return true;
}

}  // namespace

LiveTsRelay::LiveTsRelay(const std::string& ffmpeg_input, const std::string& output_options) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("LiveTsRelay: cannot listen on 127.0.0.1");
  }
  // The bind asked for port 0, so the system chose one; read it back for url() and port().
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("LiveTsRelay: no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends are close-on-exec; the duplicate made on descriptor 1 is not, so it is the one
  // that survives into ffmpeg.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // With `exec` the shell becomes ffmpeg and keeps its process id, so the destructor's kill
  // reaches ffmpeg itself and not a parent shell.
  const std::string command = "exec ffmpeg -nostdin -v error " + ffmpeg_input + " -f mpegts " + output_options +
                              " pipe:1";
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  int spawned = ::posix_spawn(&ffmpeg_, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The parent's write end is closed by now; if it stayed open, read_loop would never see end of
  // file after ffmpeg exits.
  pipe_fd_ = fds[0];
  if (spawned != 0) {
    ffmpeg_ = -1;
    ::close(pipe_fd_);
    ::close(listen_fd_);
    throw std::runtime_error("LiveTsRelay: cannot start ffmpeg");
  }
  reader_ = std::thread([this] { read_loop(); });
  acceptor_ = std::thread([this] { accept_loop(); });
}

LiveTsRelay::~LiveTsRelay() {
  // The order matters. Killing ffmpeg ends read_loop through end of file, and the acceptor sees
  // the flag within its 100 ms poll. Once the acceptor is joined, no thread can be added to
  // threads_.
  stopping_ = true;
  if (ffmpeg_ > 0) {
    ::kill(ffmpeg_, SIGKILL);
    ::waitpid(ffmpeg_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    close_clients_locked();
    // Joined outside the lock, because a finishing serve() takes mutex_ to unregister its client;
    // joining under it would deadlock.
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
  ::close(pipe_fd_);
  ::close(listen_fd_);
}

std::string LiveTsRelay::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool LiveTsRelay::wait_for_bytes(uint64_t count, int timeout_ms) const {
  std::unique_lock lock(mutex_);
  // The end of ffmpeg wakes the wait too, so the count is tested again to tell success from an
  // early end.
  return produced_wake_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [&] { return produced_.load() >= count || ended_.load(); }) &&
         produced_.load() >= count;
}

void LiveTsRelay::cut(int milliseconds) {
  // Set before the connections are closed, so that a client which reconnects at once already meets
  // the 503.
  cut_until_ms_ = now_ms() + milliseconds;
  std::lock_guard lock(mutex_);
  close_clients_locked();
}

void LiveTsRelay::drop(Client& client) {
  std::lock_guard client_lock(client.mutex);
  // Shuts the socket down but leaves the close to serve(), which owns the descriptor. A send in
  // progress fails, while the number cannot be reused under the sender.
  client.closed = true;
  ::shutdown(client.fd, SHUT_RDWR);
  client.wake.notify_all();
}

void LiveTsRelay::close_clients_locked() {
  for (auto& client : clients_) drop(*client);
  clients_.clear();
}

size_t LiveTsRelay::clients() const {
  std::lock_guard lock(mutex_);
  return clients_.size();
}

bool LiveTsRelay::cut_active() const { return now_ms() < cut_until_ms_.load(); }

void LiveTsRelay::read_loop() {
  std::string carry;
  std::vector<char> buffer(256 * 1024);
  while (true) {
    ssize_t n = ::read(pipe_fd_, buffer.data(), buffer.size());
    if (n <= 0) break;
    carry.append(buffer.data(), size_t(n));
    // Only whole packets go out and the rest waits in `carry`: of 1000 bytes, 940 (5 x 188) are
    // sent and 60 are kept. A client that joins later therefore starts on the same packet grid.
    size_t whole = carry.size() / kPacket * kPacket;
    if (whole == 0) continue;
    auto piece = std::make_shared<const std::string>(carry.substr(0, whole));
    carry.erase(0, whole);
    std::lock_guard lock(mutex_);
    for (auto it = clients_.begin(); it != clients_.end();) {
      Client& client = **it;
      std::unique_lock client_lock(client.mutex);
      if (client.queued + piece->size() > kMaxQueued) {
        // drop() locks this same mutex, which is not recursive, so it has to be released first.
        // The Client outlives the erase through the shared_ptr that serve() holds.
        client_lock.unlock();
        drop(client);
        it = clients_.erase(it);
        continue;
      }
      client.queue.push_back(piece);
      client.queued += piece->size();
      client.wake.notify_all();
      ++it;
    }
    // Changed under mutex_, as is ended_ below, so a waiter cannot miss the wake-up between its
    // test and its sleep. Bytes count even with no client connected.
    produced_ += whole;
    produced_wake_.notify_all();
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  produced_wake_.notify_all();
}

void LiveTsRelay::accept_loop() {
  while (!stopping_) {
    pollfd ready{listen_fd_, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void LiveTsRelay::serve(int fd) {
  if (!read_head(fd)) {
    ::close(fd);
    return;
  }
  if (cut_active() || stopping_) {
    ++refused_;
    static const char kDown[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\nConnection: close\r\n\r\ndown";
    send_all(fd, kDown, sizeof kDown - 1);
    ::close(fd);
    return;
  }
  static const char kHead[] = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n";
  if (!send_all(fd, kHead, sizeof kHead - 1)) {
    ::close(fd);
    return;
  }
  auto client = std::make_shared<Client>();
  client->fd = fd;
  {
    std::lock_guard lock(mutex_);
    // Tested again under mutex_: a client registered after the destructor closed the others would
    // wait for data forever and block the join.
    if (stopping_) {
      ::close(fd);
      return;
    }
    clients_.push_back(client);
  }
  send_loop(client);
  {
    std::lock_guard lock(mutex_);
    // Finds nothing if the client was already dropped. It must come before the close, so that
    // nobody can shut down a reused descriptor.
    std::erase(clients_, client);
  }
  ::close(fd);
}

void LiveTsRelay::send_loop(const std::shared_ptr<Client>& client) {
  while (true) {
    std::shared_ptr<const std::string> piece;
    {
      std::unique_lock lock(client->mutex);
      client->wake.wait(lock, [&] { return client->closed || !client->queue.empty(); });
      // `closed` wins over queued data, so a dropped client loses whatever it had not been sent.
      if (client->closed) return;
      piece = client->queue.front();
      client->queue.pop_front();
      client->queued -= piece->size();
    }
    // Sent without the lock, so a slow client fills its own queue and does not hold up read_loop.
    if (!send_all(client->fd, piece->data(), piece->size())) return;
  }
}

}  // namespace testing_support

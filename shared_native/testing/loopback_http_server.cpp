/*
 * Serves HTTP on a background thread so that a test can talk to a real socket. The constructor
 * binds and starts serve, which accepts connections and gives each to handle; handle reads one
 * request, asks the handler for the answer, records the request under the mutex, wakes the waiters
 * and sends. The test's threads see the record only as copies taken under that mutex.
 */
#include "testing/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace testing_support {

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname then reads back for url().
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("bind/listen failed");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because serve uses the listening socket at once. Clients may connect as soon as
  // the constructor returns, as the socket already listens.
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Set before the shutdown, so a loop woken by it finds the flag. The descriptor is closed only
  // after the join, while no thread polls it any more.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

std::vector<RecordedRequest> LoopbackHttpServer::wait_for_requests(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before waiting, so requests that came earlier count. On a timeout
  // fewer than `count` may be returned.
  arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= count; });
  return requests_;
}

void LoopbackHttpServer::serve() {
  while (!stopping_) {
    pollfd pfd{listen_fd_, POLLIN, 0};
    // The 100 ms limit bounds how long a stop can go unnoticed.
    if (::poll(&pfd, 1, 100) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
    ::close(fd);
  }
}

// Handles one request per connection. If the client closes early, ten seconds pass or the server
// stops, it returns with nothing recorded or answered.
void LoopbackHttpServer::handle(int fd) {
  std::string data;
  char buf[8192];
  size_t head_end = std::string::npos;
  size_t content_length = 0;
  RecordedRequest req;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    // Complete when the head, its four closing bytes and the body are in: a 60-byte head with
    // Content-Length 5 needs 69 bytes.
    if (head_end != std::string::npos && data.size() >= head_end + 4 + content_length) break;
    pollfd pfd{fd, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline || stopping_) return;
    if (::poll(&pfd, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    data.append(buf, static_cast<size_t>(n));
    // The head may come in pieces, so the search runs over all data so far, and the parsing
    // happens once.
    if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
      const std::string head = data.substr(0, head_end);
      size_t line_end = head.find("\r\n");
      const std::string request_line = head.substr(0, line_end);
      const size_t sp1 = request_line.find(' ');
      const size_t sp2 = request_line.find(' ', sp1 + 1);
      req.method = request_line.substr(0, sp1);
      // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
      // from 4.
      req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
      while (line_end != std::string::npos && line_end < head.size()) {
        // `line_end` stands at the break before a header. The last header has no break after it,
        // so `next` is npos and ends the loop.
        const size_t next = head.find("\r\n", line_end + 2);
        const std::string line = head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
          std::string name = line.substr(0, colon);
          // Header names ignore case, so lower case makes the content-length lookup work for any
          // spelling.
          std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
          std::string value = line.substr(colon + 1);
          value.erase(0, value.find_first_not_of(' '));
          req.headers[name] = value;
        }
        line_end = next;
      }
      if (auto it = req.headers.find("content-length"); it != req.headers.end())
        content_length = std::stoul(it->second);
    }
  }
  req.body = data.substr(head_end + 4, content_length);
  CannedResponse resp = handler_ ? handler_(req) : CannedResponse{};
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Recorded after the handler has run, so a waiter that sees the request knows the handler is
    // done with it.
    requests_.push_back(req);
  }
  arrived_.notify_all();
  std::string out = "HTTP/1.1 " + std::to_string(resp.status) + " OK\r\nContent-Type: " + resp.content_type +
                    "\r\nContent-Length: " + std::to_string(resp.body.size()) + "\r\nConnection: close\r\n";
  for (const auto& [name, value] : resp.headers) out += name + ": " + value + "\r\n";
  out += "\r\n" + resp.body;
  ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
}

}  // namespace testing_support

#pragma once
// Test-only helpers for the local server's tests: raw loopback sockets for
// malformed and slow clients, a libcurl request for ordinary ones, a minimal
// push-channel client and a collector for the server's log lines.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/vod_proxy_server.h"

namespace vp::test {

// Connects to 127.0.0.1:port, optionally from a given local source address.
inline int connect_loopback(uint16_t port, const char* source_ip = nullptr) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (source_ip) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source_ip, &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool send_text(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

// Reads until the peer closes or `timeout_ms` passes without data; *closed
// tells which.
inline std::string read_until_close(int fd, int timeout_ms = 20000, bool* closed = nullptr) {
  std::string data;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) {
      if (closed) *closed = false;
      return data;
    }
    char buffer[65536];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      return data;
    }
    data.append(buffer, size_t(n));
  }
}

// Reads exactly `size` bytes, or fewer when the peer closes or times out.
inline std::string read_exactly(int fd, size_t size, int timeout_ms = 20000) {
  std::string data;
  while (data.size() < size) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    std::string buffer(size - data.size(), '\0');
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    data.append(buffer.data(), size_t(n));
  }
  return data;
}

inline std::string raw_exchange(uint16_t port, const std::string& request, int timeout_ms = 20000) {
  int fd = connect_loopback(port);
  if (fd < 0) return {};
  send_text(fd, request);
  std::string answer = read_until_close(fd, timeout_ms);
  ::close(fd);
  return answer;
}

struct CurlResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string headers;
  std::string body;
};

inline size_t curl_append(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

inline CurlResult curl_request(const std::string& url, const std::string& method = "GET",
                               const std::optional<std::string>& body = std::nullopt,
                               const std::vector<std::string>& headers = {}, long timeout_ms = 30000) {
  CurlResult result;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curl_append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, curl_append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
  result.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return result;
}

// Collects the server's log lines; waits on a condition, never on time.
class LogCollector {
 public:
  VodProxyServer::LogSink sink() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      changed_.notify_all();
    };
  }
  bool wait_for(const std::function<bool(const std::string&)>& match, int timeout_ms = 20000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      for (const auto& line : lines_) {
        if (match(line)) return true;
      }
      return false;
    });
  }
  bool wait_for_text(const std::string& text, int timeout_ms = 20000) {
    return wait_for([&](const std::string& line) { return line.find(text) != std::string::npos; }, timeout_ms);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Polls `condition` until it holds or `timeout_ms` passes.
inline bool eventually(const std::function<bool()>& condition, int timeout_ms = 20000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// The first IPv4 address of this machine that is not loopback, if any;
// tests use it only as a source address for connections to 127.0.0.1.
inline std::string own_non_loopback_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string found;
  for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    auto* v4 = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    if ((ntohl(v4->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    found = text;
  }
  freeifaddrs(list);
  return found;
}

inline std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

inline std::string own_host(uint16_t port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

// A push-channel frame as the server sends it.
struct Frame {
  std::string header;  // the bytes before the payload
  std::string payload;
};

// Reads one server frame (never masked).
inline std::optional<Frame> read_frame(int fd) {
  Frame frame;
  frame.header = read_exactly(fd, 2);
  if (frame.header.size() < 2) return std::nullopt;
  uint64_t length = uint8_t(frame.header[1]) & 0x7F;
  if (length >= 126) {
    std::string extended = read_exactly(fd, length == 126 ? 2 : 8);
    frame.header += extended;
    length = 0;
    for (char c : extended) length = (length << 8) | uint8_t(c);
  }
  frame.payload = read_exactly(fd, size_t(length));
  if (frame.payload.size() != length) return std::nullopt;
  return frame;
}

// Opens a push-channel connection and returns the socket with the answer's
// head; extra header lines replace the default Host.
inline std::pair<int, std::string> ws_connect(uint16_t port, const std::string& path, const std::string& headers = "",
                                              const char* source = nullptr, const std::string& upgrade = "websocket") {
  int fd = connect_loopback(port, source);
  if (fd < 0) return {fd, ""};
  send_text(fd, "GET " + path + " HTTP/1.1\r\n" + (headers.empty() ? own_host(port) : headers) +
                    "Upgrade: " + upgrade + "\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    std::string byte = read_exactly(fd, 1);
    if (byte.empty()) break;
    head += byte;
  }
  return {fd, head};
}

}  // namespace vp::test

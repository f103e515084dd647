/*
 * Sends one discovery request from a fresh UDP socket and gathers the addresses of those who
 * answer until a deadline. The broadcast form only fills in the target and hands over to
 * discover_devices. The resulting list can then be written as a JSON array.
 */
#include "homerun/discovery.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "frame/json_writer.h"
#include "homerun/control_packet.h"

namespace catalog::homerun {

std::vector<std::string> discover_devices(const sockaddr_in& target, int timeout_ms) {
  std::vector<std::string> found;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return found;
  int on = 1;
  // Without this option the system refuses to send to a broadcast address; a single-host target
  // does not need it.
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

  const Packet request = discover_request_packet();
  // A lost request only means no answers; nothing to report.
  (void)::sendto(fd, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
                 sizeof target);

  // Each wait is bounded by what is left of the time-out, so the call ends
  // when the time-out has passed rather than up to one more time-out later.
  using Clock = std::chrono::steady_clock;
  // A steady clock keeps the deadline fixed when the system time is changed.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  uint8_t buffer[kDiscoveryDatagramSize];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd entry{fd, POLLIN, 0};
    // A time-out or an interrupted wait goes back to the deadline test, which alone ends the loop.
    if (poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
    sockaddr_in sender{};
    socklen_t sender_length = sizeof sender;
    // Readiness from poll does not guarantee a datagram, as one with a bad checksum may be
    // dropped; a blocking read could then outlast the deadline.
    ssize_t count = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender),
                               &sender_length);
    // A failed receive gives -1 and is dropped by the same size test, which must come before
    // buffer[1] is read.
    if (count < 8 || buffer[1] != (kTypeDiscoverReply & 0xFF)) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text)) continue;
    // Compared by address without the port, so several replies from one host count once.
    if (std::find(found.begin(), found.end(), text) == found.end()) found.emplace_back(text);
  }
  ::close(fd);
  return found;
}

std::vector<std::string> discover_devices_by_broadcast(int timeout_ms) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  // Address and port must be in network byte order, hence the conversions.
  target.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  target.sin_port = htons(kControlPort);
  return discover_devices(target, timeout_ms);
}

// An empty list gives "[]", not an empty string.
std::string address_list_json(const std::vector<std::string>& addresses) {
  catalog::json::JsonWriter writer;
  writer.begin_array();
  for (const auto& address : addresses) writer.value_string(address);
  writer.end_array();
  return writer.str();
}

}  // namespace catalog::homerun

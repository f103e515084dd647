#pragma once
// Small POSIX socket helpers of the local server. Every send uses
// MSG_NOSIGNAL, so a vanished peer never raises SIGPIPE; the library never
// touches signal dispositions. Handles are plain ints; callers own them.

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace vp::net {

struct PeerAddress {
  std::string text;       // numeric address, empty when unknown
  bool loopback = false;  // 127.0.0.0/8 or exactly ::1
};

PeerAddress peer_address(int fd);
void set_blocking_timeouts(int fd, int timeout_ms);  // clears O_NONBLOCK, sets SO_RCVTIMEO/SO_SNDTIMEO
void set_nonblocking(int fd);

// Sends everything with blocking sends (bounded by the socket's send
// time-out); stops early when a send fails or moves nothing, or when `keep_going`
// is given and has been cleared. True when every byte went out.
bool send_all(int fd, std::string_view data, const std::atomic<bool>* keep_going = nullptr);

// Sends `head` then `body` as one stream, in as few system calls as the
// socket allows, under the same rules as send_all, from byte `from` of the
// two on. Returns the bytes sent, `from` included. With `without_waiting`
// it sends only what the socket takes at once.
size_t send_two(int fd, std::string_view head, std::string_view body, const std::atomic<bool>* keep_going = nullptr,
                size_t from = 0, bool without_waiting = false);

void close_socket(int fd);

}  // namespace vp::net

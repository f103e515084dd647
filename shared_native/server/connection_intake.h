#pragma once
// The server's accept thread: accepts connections and reads each request in
// full, for all connections at once with poll, before any worker sees it. A
// client that sends slowly, or stops mid-request, therefore costs a slot here
// and no worker; it is closed when its head or body deadline passes, when it
// goes `idle_ms` without sending, or when `reading_connections` newer clients
// push it out.
//
// A request announcing a body above the cap is answered 413 from here, and
// what it goes on sending is read and thrown away for a moment so that the
// client sees the answer rather than a reset; no worker is involved.
//
// Callbacks run on the intake thread. `admit` is asked at accept; false closes
// the new connection at once. `deliver` receives every request whose head
// arrived (complete, or cut short by the peer or a deadline) and takes
// ownership of its socket. `log` gets the lines for connections closed
// without a request and the access lines of 413 answers.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "server/http_request.h"
#include "server/server_limits.h"

namespace vp {

struct ReceivedRequest {
  int fd = -1;
  HttpRequest request;  // remote_addr set; is_loopback still false
  bool peer_is_loopback = false;
  std::chrono::steady_clock::time_point received_at;
};

class ConnectionIntake {
 public:
  using Admit = std::function<bool()>;
  using Deliver = std::function<void(ReceivedRequest&&)>;
  using Log = std::function<void(const std::string&)>;

  ConnectionIntake(const ServerLimits& limits, Admit admit, Deliver deliver, Log log)
      : limits_(limits), admit_(std::move(admit)), deliver_(std::move(deliver)), log_(std::move(log)) {}

  // Serves `listen_fd` (non-blocking) until `running` is cleared, waking at
  // least every 100 ms; closes every connection still reading on return.
  void run(int listen_fd, const std::atomic<bool>& running);

 private:
  const ServerLimits limits_;
  Admit admit_;
  Deliver deliver_;
  Log log_;
};

}  // namespace vp

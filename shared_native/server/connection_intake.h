#pragma once
// The server's intake: accepts connections and reads each request in full,
// for all connections at once with poll, before any worker sees it. A
// client that sends slowly, or stops mid-request, therefore costs a slot here
// and no worker; it is closed when its head or body deadline passes, or when
// it goes `idle_ms` without sending. Connections that have sent nothing yet
// and those sending a request are capped apart (`silent_connections`,
// `reading_connections`): past a cap the oldest of its kind goes, and among
// the senders one whose head is still incomplete goes before one whose head
// is in.
//
// A request whose head is above the cap is answered 431 from here, one
// announcing a body above the cap 413; what the client goes on sending is
// read and thrown away until it has been quiet for a moment, so that it sees
// the answer rather than a reset; no worker is involved.
//
// The intake is a turn that the server's threads take one at a time: `run`
// serves until `deliver` keeps a request back, then returns it with the
// intake's connections left as they were, so that the calling thread serves
// that request itself while another thread takes the next turn. Handing every
// request to a sleeping worker instead costs a wake-up of another CPU before
// the client sees a byte.
//
// Callbacks run on the thread taking the turn. `admit` is asked at accept;
// false closes the new connection at once. `deliver` receives every request
// whose head arrived (complete, or cut short by the peer or a deadline): it
// takes the request and its socket and returns true, or returns false to have
// `run` hand it back. `log` gets the lines for connections closed without a
// request, the access lines of 413 answers and a line for each 431.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/http_request.h"
#include "server/server_limits.h"
#include "server/shed_log.h"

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
  using Deliver = std::function<bool(ReceivedRequest&)>;
  using Log = std::function<void(const std::string&)>;

  ConnectionIntake(const ServerLimits& limits, Admit admit, Deliver deliver, Log log);
  ~ConnectionIntake();  // closes every connection still reading
  ConnectionIntake(const ConnectionIntake&) = delete;
  ConnectionIntake& operator=(const ConnectionIntake&) = delete;

  // Serves `listen_fd` (non-blocking), waking at least every 100 ms, until
  // `running` is cleared (nullopt) or `deliver` keeps a request back (that
  // request). Never called by two threads at once.
  std::optional<ReceivedRequest> run(int listen_fd, const std::atomic<bool>& running);
  // Closes every connection still reading; for after the last turn.
  void close_all();

 private:
  struct Connections;
  class Turn;

  const ServerLimits limits_;
  Admit admit_;
  Deliver deliver_;
  Log log_;
  ShedLog shed_log_;
  std::unique_ptr<Connections> connections_;
};

}  // namespace vp

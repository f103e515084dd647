#pragma once
// The control handle of one tuner device: a TCP connection that carries get
// and set exchanges, one request and its reply at a time.
//
// Framing: a reply is read as its 4-byte header, then exactly the payload
// length it announces plus the CRC, all within kReplyWaitMs of the send. A
// reply that does not complete in time, that announces more than
// kMaxReplySize bytes, or a send that does not go out whole, closes the
// connection: bytes that arrive late can then never be taken for the answer
// to a later request. Refusals and malformed contents of a whole frame leave
// the connection open.
//
// Threads: a handle is used by one thread at a time; every call blocks that
// thread (connect up to kConnectTimeoutMs, an exchange up to the send
// time-out plus kReplyWaitMs). The handle owns its socket and closes it when
// destroyed.

#include <cstdint>
#include <string>

#include "homerun/control_packet.h"
#include "homerun/control_reply.h"

namespace catalog::homerun {

inline constexpr int kConnectTimeoutMs = 5000;
inline constexpr int kSocketTimeoutMs = 5000;
inline constexpr int kReplyWaitMs = 2000;

class HomerunControl {
 public:
  HomerunControl() = default;
  ~HomerunControl();
  HomerunControl(const HomerunControl&) = delete;
  HomerunControl& operator=(const HomerunControl&) = delete;

  // Drops any open connection, then connects to `host` (a dotted IPv4
  // address, else a name resolved for IPv4) on `port`. False when the name
  // does not resolve or the connection is not made within kConnectTimeoutMs.
  bool connect(const std::string& host, int32_t port);
  void disconnect();
  bool is_connected() const { return socket_ >= 0; }
  const std::string& host() const { return host_; }
  int32_t port() const { return port_; }

  // One exchange each; a handle that is not connected answers "Not
  // connected" without sending.
  ControlReply get_variable(int32_t tuner, const std::string& variable);
  ControlReply set_variable(int32_t tuner, const std::string& variable, const std::string& value, uint32_t lockkey);

 private:
  enum class FrameRead { kWhole, kCut, kTooLong };

  ControlReply exchange(const Packet& request);
  // Reads one frame into `frame`: kWhole, or kCut with what arrived before
  // the deadline or the close, or kTooLong with the header alone.
  FrameRead receive_frame(Packet& frame);

  int socket_ = -1;
  std::string host_;
  int32_t port_ = kControlPort;
};

// The tuner's "lockkey" value; empty when the exchange failed.
std::string read_lockkey(HomerunControl& control, int32_t tuner);

}  // namespace catalog::homerun

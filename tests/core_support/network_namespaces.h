#pragma once
// Private network namespaces for tests that must send broadcasts: a "core"
// namespace with a bridge, and peer namespaces each joined to it by a veth
// pair, on the 10.<net>.0.0/24 subnet (core 10.<net>.0.1, peer i
// 10.<net>.0.<i+2>). Nothing leaves these namespaces: they hold no link to
// the machine's own interfaces.
//
// Names carry the process id so that parallel test processes never meet.
// The destructor deletes every namespace it made (their veths go with them).
// Needs root and iproute2; available() is false, with a reason, where the
// namespaces cannot be made, and the test then skips.
//
// run_in() runs a function on a fresh thread that has joined a namespace:
// sockets made there belong to that namespace for their whole life, also
// when threads elsewhere use them.

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

class NetworkNamespaces {
 public:
  // Without `default_route` the core namespace reaches only its subnet: a
  // name lookup there fails at once instead of asking a name server.
  explicit NetworkNamespaces(int peers, bool default_route = true);
  ~NetworkNamespaces();
  NetworkNamespaces(const NetworkNamespaces&) = delete;
  NetworkNamespaces& operator=(const NetworkNamespaces&) = delete;

  bool available() const { return available_; }
  const std::string& reason() const { return reason_; }

  const std::string& core() const { return core_; }
  const std::string& peer(int index) const { return peers_.at(static_cast<size_t>(index)); }
  std::string peer_address(int index) const;

  // Runs an `ip` command (its arguments after "ip") inside the core
  // namespace; true when it succeeded.
  bool ip_in_core(const std::string& arguments);

  // Runs `body` on a thread inside namespace `name` and waits for it; false
  // when the namespace could not be joined.
  static bool run_in(const std::string& name, const std::function<void()>& body);

 private:
  bool run(const std::string& command);

  bool available_ = false;
  std::string reason_;
  std::string subnet_;  // "10.<net>.0."
  std::string core_;
  std::vector<std::string> peers_;
  std::vector<std::string> made_;
};

}  // namespace testing_support

/*
 * Builds a bridged network by running iproute2 commands and judging each by its exit status. The
 * constructor makes the core namespace and bridge first, then a namespace and veth pair for each
 * peer, and stops at the first failure with a reason. Namespaces are recorded as soon as they
 * exist, so the destructor can also take down a half-built network.
 */
#include "core_support/network_namespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace testing_support {

NetworkNamespaces::NetworkNamespaces(int peers, bool default_route) {
  const std::string tag = std::to_string(::getpid());
  // The second octet runs from 100 to 249: process id 1234 gives 1234 % 150 = 34, hence
  // "10.134.0.".
  subnet_ = "10." + std::to_string(100 + ::getpid() % 150) + ".0.";
  core_ = "zt" + tag + "c";
  if (::geteuid() != 0) {
    reason_ = "network namespaces need root";
    return;
  }
  if (!run("ip netns add " + core_)) {
    reason_ = "ip netns add failed (no iproute2 or no namespace support)";
    return;
  }
  made_.push_back(core_);
  const std::string in_core = "ip netns exec " + core_ + " ";
  bool ok = run(in_core + "ip link set lo up") && run(in_core + "ip link add br0 type bridge") &&
            run(in_core + "ip addr add " + subnet_ + "1/24 dev br0") && run(in_core + "ip link set br0 up") &&
            (!default_route || run(in_core + "ip route add default dev br0"));
  for (int i = 0; ok && i < peers; ++i) {
    const std::string name = "zt" + tag + "p" + std::to_string(i);
    // Linux limits interface names to 15 characters; with a seven-digit process id this leaves
    // five for the index.
    const std::string host_end = "zh" + tag + "x" + std::to_string(i);
    ok = run("ip netns add " + name);
    if (!ok) break;
    made_.push_back(name);
    peers_.push_back(name);
    // Made inside the core namespace, so the pair never touches the machine's own.
    const std::string in_peer = "ip netns exec " + name + " ";
    ok = run(in_core + "ip link add " + host_end + " type veth peer name eth0 netns " + name) &&
         run(in_core + "ip link set " + host_end + " master br0") && run(in_core + "ip link set " + host_end + " up") &&
         run(in_peer + "ip link set lo up") && run(in_peer + "ip addr add " + peer_address(i) + "/24 dev eth0") &&
         run(in_peer + "ip link set eth0 up");
  }
  if (!ok) {
    reason_ = "could not build the namespace network (bridge or veth missing)";
    return;
  }
  available_ = true;
}

NetworkNamespaces::~NetworkNamespaces() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) run("ip netns del " + *it);
}

// The offset skips .1, which the bridge holds, so peer 0 gets .2.
std::string NetworkNamespaces::peer_address(int index) const { return subnet_ + std::to_string(index + 2); }

bool NetworkNamespaces::ip_in_core(const std::string& arguments) {
  return available_ && run("ip netns exec " + core_ + " ip " + arguments);
}

bool NetworkNamespaces::run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// setns moves only the calling thread, so a thread of its own keeps the caller in its namespace.
// `joined` needs no lock because it is read after the join. The body must not throw: an exception
// leaving a std::thread ends the process.
bool NetworkNamespaces::run_in(const std::string& name, const std::function<void()>& body) {
  bool joined = false;
  std::thread worker([&] {
    int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    joined = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    if (joined) body();
  });
  worker.join();
  return joined;
}

}  // namespace testing_support

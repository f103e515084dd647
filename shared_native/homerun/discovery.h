#pragma once
// Finding tuner devices: one discovery request sent over UDP, then every
// discovery reply that arrives until the time-out has passed.
//
// The call blocks for the whole time-out (a time-out of 0 or less returns at
// once) and may run on any thread; it keeps nothing between calls.

#include <netinet/in.h>

#include <string>
#include <vector>

namespace catalog::homerun {

inline constexpr size_t kDiscoveryDatagramSize = 1500;

// Sends the request to `target` (broadcast allowed) and collects the dotted
// IPv4 addresses of the senders of replies (type 0x0003, at least 8 bytes),
// each once, in the order of their first reply. Other datagrams, including
// the request itself coming back, are ignored. An empty list when no socket
// can be made.
std::vector<std::string> discover_devices(const sockaddr_in& target, int timeout_ms);

// 255.255.255.255 on the control port.
std::vector<std::string> discover_devices_by_broadcast(int timeout_ms);

// ["a","b"] without blanks.
std::string address_list_json(const std::vector<std::string>& addresses);

}  // namespace catalog::homerun

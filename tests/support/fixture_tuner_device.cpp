/*
 * Plays a network tuner on local sockets: control frames over TCP, discovery over UDP and, if
 * enabled, two JSON documents over HTTP. accept_loop() starts a thread for each control
 * connection, where serve_connection() reads a frame, has handle() apply it to the tuners, and
 * sends the reply, spoiled first if a fault is queued. discovery_loop() answers datagrams on its
 * own thread. mutex_ guards the tuners, faults, recorded requests and connection list shared by
 * these threads and the test; the destructor sets stopping_ and wakes each blocked thread before
 * joining it.
 */
#include "support/fixture_tuner_device.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "support/fixture_tuner_frames.h"
#include "support/loopback_http_server.h"

namespace testing_support {

namespace {

using tuner_frames::Item;

// The count constructor is needed: a "\0" literal converts to an empty string and would add
// nothing.
std::string with_nul(const std::string& text) { return text + std::string(1, '\0'); }

std::string strip_nul(const std::string& text) {
  return !text.empty() && text.back() == '\0' ? text.substr(0, text.size() - 1) : text;
}

// send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL turns a
// client that has hung up into a false result instead of a SIGPIPE that ends the test process.
bool send_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// False also when the peer closes or the destructor shuts the socket down, which is how an idle
// connection thread gets to leave.
bool recv_exactly(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Port 0 lets the system choose; `bound_port` receives the port really in use, read back with
// getsockname. Throws on failure, and the caller owns the returned descriptor.
int bound_socket(int type, const std::string& address, int port, uint16_t& bound_port) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("fixture device: socket failed");
  int on = 1;
  // Lets a fixed port be bound again while connections of an earlier run linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    throw std::runtime_error("fixture device: cannot bind " + address + ":" + std::to_string(port));
  }
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  bound_port = ntohs(local.sin_port);
  return fd;
}

// What the device says it is: an ATSC tuner (its statuses are "8vsb").
constexpr const char* kFixtureModel = "hdhomerun4_atsc";
constexpr const char* kFixtureHardwareModel = "HDHR4-2US";
constexpr const char* kFixtureVersion = "20231214";

// A lock key as clients send it: 1 to 2^32 - 1 in decimal digits, nothing else.
std::optional<uint32_t> lockkey_value(const std::string& text) {
  // Ten digits are enough for 4294967295, and even 9999999999 fits the 64-bit sum, so the range
  // check below sees the true number.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t key = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    key = key * 10 + static_cast<uint64_t>(c - '0');
  }
  // Zero is refused because a tuner's lockkey of 0 means unlocked.
  if (key == 0 || key > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(key);
}

}  // namespace

// `tuners_` is sized from options_, as the parameter has been moved from; options_ must therefore
// stay declared ahead of it.
FixtureTunerDevice::FixtureTunerDevice(FixtureTunerOptions options)
    : options_(std::move(options)), tuners_(static_cast<size_t>(options_.tuner_count)) {
  control_fd_ = bound_socket(SOCK_STREAM, options_.bind_address, options_.control_port, control_port_);
  if (::listen(control_fd_, 8) != 0) throw std::runtime_error("fixture device: listen failed");
  // A negative port turns discovery off: neither its socket nor its thread is made.
  if (options_.discovery_port >= 0) {
    discovery_fd_ = bound_socket(SOCK_DGRAM, options_.bind_address, options_.discovery_port, discovery_port_);
  }
  if (options_.http) {
    LoopbackHttpServer::Options http_options;
    http_options.bind_address = options_.http_bind_address;
    http_options.port = static_cast<uint16_t>(options_.http_port);
    http_ = std::make_unique<LoopbackHttpServer>([this](const RecordedRequest& request) {
      if (request.target == "/discover.json") {
        std::string body = "{";
        if (!options_.friendly_name.empty()) body += "\"FriendlyName\":\"" + options_.friendly_name + "\",";
        // Eight hex digits and the closing NUL; an id of 0x10 is written as "00000010".
        char id[9];
        std::snprintf(id, sizeof id, "%08X", options_.device_id);
        body += "\"DeviceID\":\"" + std::string(id) + "\",\"TunerCount\":" + std::to_string(options_.tuner_count) +
                ",\"LineupURL\":\"http://" + http_address() + "/lineup.json\"}";
        return reply(200, body, "application/json");
      }
      if (request.target == "/lineup.json" && options_.serve_lineup) {
        return reply(200, options_.lineup_json, "application/json");
      }
      return reply(404, "Not Found");
    }, http_options);
  }
  // The loops start once the sockets are bound, since they use them at once.
  accept_thread_ = std::thread([this] { accept_loop(); });
  if (discovery_fd_ >= 0) discovery_thread_ = std::thread([this] { discovery_loop(); });
}

FixtureTunerDevice::~FixtureTunerDevice() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Ends the recv or send a connection thread may be blocked in; the descriptors stay open, as
    // their threads close them.
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  stop_signal_.notify_all();
  ::shutdown(control_fd_, SHUT_RDWR);
  // Joined before workers_ is taken below, because accept_loop() could otherwise still add a
  // thread that nobody joins.
  if (accept_thread_.joinable()) accept_thread_.join();
  if (discovery_thread_.joinable()) discovery_thread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  // Joined without the lock, which every worker needs once more to drop its connection from the
  // list.
  for (auto& worker : workers) worker.join();
  ::close(control_fd_);
  if (discovery_fd_ >= 0) ::close(discovery_fd_);
}

std::string FixtureTunerDevice::http_address() const {
  return http_ ? options_.http_bind_address + ":" + std::to_string(http_->port()) : std::string();
}

// Faults are used up in order, one for each control request, whichever connection it comes on.
void FixtureTunerDevice::push_fault(ControlFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(fault);
}

// Returns a snapshot taken under the lock; an index out of range throws std::out_of_range.
FixtureTunerDevice::Tuner FixtureTunerDevice::tuner(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tuners_.at(static_cast<size_t>(index));
}

void FixtureTunerDevice::set_tuner(int index, Tuner state) {
  std::lock_guard<std::mutex> lock(mutex_);
  tuners_.at(static_cast<size_t>(index)) = std::move(state);
}

std::vector<std::vector<uint8_t>> FixtureTunerDevice::control_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// True when the full time passed, false as soon as the destructor begins, so a long delay does not
// hold up the end of a test.
bool FixtureTunerDevice::wait_unless_stopping(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !stop_signal_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_; });
}

void FixtureTunerDevice::accept_loop() {
  for (;;) {
    int fd = ::accept4(control_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // The stop flag is checked and the connection listed under one lock: a new connection is
    // either seen by the destructor's shutdown loop or closed right here.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.push_back(fd);
    workers_.emplace_back([this, fd] { serve_connection(fd); });
  }
}

// Runs with mutex_ held by the caller. A null `value` means a read; `text` receives the value or
// the error message, and the result tells which of the two it is.
bool FixtureTunerDevice::handle(const std::string& name, const std::string* value, uint32_t key, std::string& text) {
  // The device's own variables, read by the vendor's tools before any tuner.
  if (name == "help" || name == "/sys/model" || name == "/sys/version" || name == "/sys/hwmodel") {
    if (value) {
      text = "ERROR: read-only variable";
      return false;
    }
    if (name == "help") {
      text = "Supported configuration options:\n/sys/model\n/sys/hwmodel\n/sys/version\n";
      for (size_t i = 0; i < tuners_.size(); ++i) {
        const std::string tuner = "/tuner" + std::to_string(i) + "/";
        for (const char* variable : {"channel", "lockkey", "program", "status", "target"})
          text += tuner + variable + "\n";
      }
    } else {
      text = name == "/sys/model" ? kFixtureModel : name == "/sys/hwmodel" ? kFixtureHardwareModel : kFixtureVersion;
    }
    return true;
  }
  // "/tuner<N>/<variable>"
  unsigned index = 0;
  char variable[32] = {};
  // Both parts must match: "/tuner1/channel" gives index 1 and "channel". The width 31 leaves room
  // for the NUL in the 32-byte buffer.
  if (std::sscanf(name.c_str(), "/tuner%u/%31s", &index, variable) != 2 || index >= tuners_.size()) {
    text = "ERROR: unknown getset variable";
    return false;
  }
  Tuner& t = tuners_[index];
  const std::string var = variable;
  // Reads need no key, even on a locked tuner. Without a preset status, one is built from the
  // channel, with lock=none only while the channel is "none".
  if (!value) {
    if (var == "lockkey") text = t.lockkey ? std::to_string(t.lockkey) : "none";
    else if (var == "channel") text = t.channel;
    else if (var == "program") text = t.program;
    else if (var == "target") text = t.target;
    else if (var == "status")
      text = !t.status.empty() ? t.status
                               : "ch=" + t.channel + " lock=" + (t.channel == "none" ? "none" : "8vsb") +
                                     " ss=0 snq=0 seq=0 bps=0 pps=0";
    else {
      text = "ERROR: unknown getset variable";
      return false;
    }
    return true;
  }
  if (var == "lockkey") {
    if (*value == "none") {
      // Only the holder's key releases a lock, while releasing a free tuner succeeds with any key.
      if (t.lockkey != 0 && key != t.lockkey) {
        text = "ERROR: resource locked by another client";
        return false;
      }
      t.lockkey = 0;
      text = "none";
      return true;
    }
    if (*value == "force") {
      // Any client may break a lock, as a device lets its owner's tools do.
      t.lockkey = 0;
      text = "none";
      return true;
    }
    const std::optional<uint32_t> wanted = lockkey_value(*value);
    if (!wanted) {
      text = "ERROR: invalid lockkey";
      return false;
    }
    // A held tuner changes hands only for the client that presents its key,
    // its holder re-claiming it included.
    if (t.lockkey != 0 && key != t.lockkey) {
      text = "ERROR: resource locked by another client";
      return false;
    }
    t.lockkey = *wanted;
    // The reply echoes the text as sent: setting "007" answers "007", though a later read gives
    // "7".
    text = *value;
    return true;
  }
  // Checked before the lock, so an unknown name gets this error on a locked tuner too. "status"
  // can be read but not set.
  if (var != "channel" && var != "program" && var != "target") {
    text = "ERROR: unknown getset variable";
    return false;
  }
  // With lock 7 only a request carrying key 7 may write; one without a key arrives here as key 0
  // and is refused.
  if (t.lockkey != 0 && key != t.lockkey) {
    text = "ERROR: resource locked by another client";
    return false;
  }
  (var == "channel" ? t.channel : var == "program" ? t.program : t.target) = *value;
  text = *value;
  return true;
}

// Follows the same option as read_frame(), so replies use the format in which requests are read.
std::vector<uint8_t> FixtureTunerDevice::frame_of(uint16_t type, const std::vector<tuner_frames::Item>& items) const {
  return options_.vendor_frames ? tuner_frames::vendor_frame(type, items) : tuner_frames::own_frame(type, items);
}

bool FixtureTunerDevice::read_frame(const std::vector<uint8_t>& frame, std::vector<tuner_frames::Item>& items) const {
  return options_.vendor_frames ? tuner_frames::vendor_read(frame, items) : tuner_frames::own_read(frame, items);
}

void FixtureTunerDevice::serve_connection(int fd) {
  for (;;) {
    std::vector<uint8_t> frame(4);
    if (!recv_exactly(fd, frame.data(), 4)) break;
    // Bytes 2 and 3 hold the payload length, high byte first, and four checksum bytes follow the
    // payload. A length of 00 10 leaves 16 + 4 = 20 bytes to read, 24 in all.
    const size_t rest = ((static_cast<size_t>(frame[2]) << 8) | frame[3]) + 4;
    frame.resize(4 + rest);
    if (!recv_exactly(fd, frame.data() + 4, rest)) break;

    std::vector<Item> items;
    std::string name;
    const std::string* value = nullptr;
    uint32_t key = 0;
    // A request must open with the variable's name, tag 0x03; otherwise it is answered with "bad
    // request" and the connection stays open.
    const bool readable = read_frame(frame, items) && !items.empty() && items[0].tag == 0x03;
    if (readable) {
      name = strip_nul(items[0].bytes);
      for (auto& item : items) {
        if (item.tag == 0x04) {
          item.bytes = strip_nul(item.bytes);
          // Points into `items`, which must stay unchanged until handle() has run.
          value = &item.bytes;
        }
        // The key is four bytes, high byte first: 00 00 01 02 gives 258. One of another size is
        // ignored and leaves key 0.
        if (item.tag == 0x15 && item.bytes.size() == 4) {
          for (unsigned char c : item.bytes) key = (key << 8) | c;
        }
      }
    }

    std::optional<ControlFault> fault;
    std::string text;
    bool ok = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(frame);
      if (!faults_.empty()) {
        fault = faults_.front();
        faults_.pop_front();
      }
      // The request takes effect even when a fault then spoils or drops its reply, so a client
      // that retries finds the tuner already changed.
      if (readable) ok = handle(name, value, key, text);
      else text = "ERROR: bad request";
    }

    // The wrong type is the one discovery answers carry, in a frame that is otherwise well formed.
    const uint16_t type = fault == ControlFault::kWrongType ? 0x0003 : 0x0005;
    std::vector<uint8_t> out;
    if (fault == ControlFault::kZeroNameLength) {
      // The name item has length 0, and a value item follows it.
      out = tuner_frames::own_frame_payload(type, {0x03, 0x00, 0x04, 0x02, 'x', 0x00});
    } else if (fault == ControlFault::kOverlongNameLength) {
      // The name claims 0x7F, 127 bytes, but only three follow in the payload.
      out = tuner_frames::own_frame_payload(type, {0x03, 0x7F, '/', 't', 0x00});
    } else {
      out = frame_of(type, {{0x03, with_nul(name)}, {static_cast<uint8_t>(ok ? 0x04 : 0x05), with_nul(text)}});
    }
    // XOR with a non-zero value changes the last checksum byte whatever it was.
    if (fault == ControlFault::kBadCrc) out.back() ^= 0x5A;
    if (fault == ControlFault::kOverlongFrame) {
      // The header now announces 0x0FA0, 4000 bytes, while the frame sent keeps its real size.
      out[2] = 0x0F;
      out[3] = 0xA0;
    }

    if (fault == ControlFault::kNoReply) continue;
    if (fault == ControlFault::kLateReply && !wait_unless_stopping(options_.late_reply_ms)) break;
    if (fault == ControlFault::kSplitReply) {
      // The first five bytes are the header and one byte more, so the client has to join two reads
      // into one frame.
      if (!send_all(fd, out.data(), 5) || !wait_unless_stopping(200)) break;
      if (!send_all(fd, out.data() + 5, out.size() - 5)) break;
      continue;
    }
    if (!send_all(fd, out.data(), out.size())) break;
  }
  // Unlisted and closed under one lock, or the destructor could shut down a descriptor number
  // already reused elsewhere.
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (*it == fd) {
      connections_.erase(it);
      break;
    }
  }
  ::close(fd);
}

void FixtureTunerDevice::discovery_loop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    pollfd entry{discovery_fd_, POLLIN, 0};
    // The 100 ms limit brings the loop back to the stop flag, as nothing else wakes this thread.
    if (poll(&entry, 1, 100) <= 0) continue;
    std::vector<uint8_t> datagram(1500);
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    ssize_t n = ::recvfrom(discovery_fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                           &peer_length);
    if (n <= 0) continue;
    datagram.resize(static_cast<size_t>(n));
    std::vector<Item> items;
    if (datagram[0] != 0x00 || datagram[1] != 0x02 || !read_frame(datagram, items)) continue;
    ++discovery_requests_;

    auto send_to_peer = [&](const std::vector<uint8_t>& bytes) {
      ::sendto(discovery_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&peer),
               peer_length);
    };
    if (options_.junk_datagrams) {
      // Three datagrams a client must skip precede the real answer: a five-byte fragment, a
      // control reply, and the client's own request echoed back.
      send_to_peer({0x00, 0x03, 0x00, 0x00, 0x00});
      send_to_peer(frame_of(0x0005, {{0x03, with_nul("/sys/model")}}));
      send_to_peer(datagram);
    }
    const uint32_t id = options_.device_id;
    // The lengths are given explicitly because these values contain zero bytes, at which a plain
    // literal would end. The id goes high byte first.
    const std::vector<uint8_t> answer = frame_of(
        0x0003, {{0x01, std::string("\x00\x00\x00\x01", 4)},
                 {0x02, std::string{static_cast<char>(id >> 24), static_cast<char>(id >> 16),
                                    static_cast<char>(id >> 8), static_cast<char>(id)}},
                 {0x10, std::string(1, static_cast<char>(options_.tuner_count))}});
    // A count of 0 keeps the device silent, and 2 or more sends duplicates of the same answer.
    for (int i = 0; i < options_.discovery_answers; ++i) send_to_peer(answer);
  }
}

}  // namespace testing_support

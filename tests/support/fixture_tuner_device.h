#pragma once
// A network tuner device for tests. It speaks the device side of the tuner
// control protocol from its own code (nothing of the core's codec), so tests
// see the core talk to an independent peer:
//   - UDP discovery: answers each valid discovery request with a discovery
//     reply (device type, device id, tuner count), optionally several times
//     and after junk datagrams;
//   - TCP control: get/set of /tuner<N>/lockkey, channel, program, target and
//     status with per-tuner lock keys (a held tuner's sets, its lock key
//     included, need the holder's key presented; "force" frees it), get of
//     "help", /sys/model, /sys/hwmodel and /sys/version; refusals carry the
//     protocol's error item (tag 0x05) with an "ERROR: ..." text;
//   - HTTP: "/discover.json" and "/lineup.json" on a loopback HTTP server
//     (or on the device's own address in a private network namespace).
// Faults queued with push_fault apply to the next replies, one each.
//
// Sockets are made in the constructor, in the network namespace of the
// constructing thread; serving threads run until destruction. All members
// are thread-safe.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class LoopbackHttpServer;
namespace tuner_frames {
struct Item;
}

enum class ControlFault {
  kNoReply,             // read the request, answer nothing
  kLateReply,           // answer after late_reply_ms
  kSplitReply,          // answer in two writes with a pause between
  kBadCrc,              // answer with a wrong CRC
  kWrongType,           // answer with packet type 0x0003
  kZeroNameLength,      // name item of length 0
  kOverlongNameLength,  // name item claiming more bytes than the payload holds
  kOverlongFrame,       // header announcing a 4000-byte payload
};

struct FixtureTunerOptions {
  int tuner_count = 2;
  std::string bind_address = "127.0.0.1";  // control and discovery sockets
  int discovery_port = 0;                  // 0: any free port; -1: no discovery socket
  int control_port = 0;                    // 0: any free port (a device's own is 65001)
  uint32_t device_id = 0x1234ABC2;  // passes the device-id checksum clients check
  std::string friendly_name = "Fixture Tuner";  // empty: no FriendlyName key
  bool http = true;                             // serve the two documents on http_bind_address
  std::string http_bind_address = "127.0.0.1";
  int http_port = 0;                            // 0: any free port (a device's own is 80)
  bool serve_lineup = true;                     // false: "/lineup.json" answers 404
  std::string lineup_json =
      R"([{"GuideNumber":"5.1","GuideName":"Fixture One","URL":"http://127.0.0.1:1/auto/v5.1"},)"
      R"({"GuideNumber":"7.1","GuideName":"Fixture Two","URL":"http://127.0.0.1:1/auto/v7.1"}])";
  int discovery_answers = 1;     // replies per discovery request
  bool junk_datagrams = false;   // first send a 5-byte datagram, a get/set reply and the request back
  int late_reply_ms = 3000;
  // Frames read and written by the device vendor's own packet library
  // (libhdhomerun) instead of the fixture's codec; fault replies that need a
  // malformed frame keep the fixture's.
  bool vendor_frames = false;
};

class FixtureTunerDevice {
 public:
  struct Tuner {
    uint32_t lockkey = 0;  // 0: free ("none")
    std::string channel = "none";
    std::string program;
    std::string target;
    std::string status;  // empty: built from the state
  };

  explicit FixtureTunerDevice(FixtureTunerOptions options = {});
  ~FixtureTunerDevice();
  FixtureTunerDevice(const FixtureTunerDevice&) = delete;
  FixtureTunerDevice& operator=(const FixtureTunerDevice&) = delete;

  uint16_t control_port() const { return control_port_; }
  uint16_t discovery_port() const { return discovery_port_; }
  // "<http_bind_address>:<port>" of the HTTP documents.
  std::string http_address() const;

  void push_fault(ControlFault fault);
  // The tuner's state as the device holds it; set_tuner replaces it (a lock
  // taken by another client, a scripted status text).
  Tuner tuner(int index) const;
  void set_tuner(int index, Tuner state);

  // Raw control requests and discovery requests received so far.
  std::vector<std::vector<uint8_t>> control_requests() const;
  int discovery_requests() const { return discovery_requests_.load(); }

 private:
  void accept_loop();
  void serve_connection(int fd);
  void discovery_loop();
  // The device's answer to a get (no value) or set: false with an error
  // text for a refusal, else true with the variable's value.
  bool handle(const std::string& name, const std::string* value, uint32_t key, std::string& text);
  bool wait_unless_stopping(int milliseconds);
  std::vector<uint8_t> frame_of(uint16_t type, const std::vector<tuner_frames::Item>& items) const;
  bool read_frame(const std::vector<uint8_t>& frame, std::vector<tuner_frames::Item>& items) const;

  FixtureTunerOptions options_;
  int control_fd_ = -1;
  int discovery_fd_ = -1;
  uint16_t control_port_ = 0;
  uint16_t discovery_port_ = 0;
  std::unique_ptr<LoopbackHttpServer> http_;

  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::vector<Tuner> tuners_;
  std::deque<ControlFault> faults_;
  std::vector<std::vector<uint8_t>> requests_;
  std::vector<int> connections_;
  std::atomic<int> discovery_requests_{0};

  std::vector<std::thread> workers_;  // guarded by mutex_
  std::thread accept_thread_;
  std::thread discovery_thread_;
};

}  // namespace testing_support

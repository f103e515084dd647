#include "host_support/player/sound_output.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace orvel::player::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;

bool Accepts(const std::string& socketPath) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

std::string FreshFolder(const std::string& name) {
  fs::path folder = fs::current_path() / name;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder);
  return folder.string();
}

}  // namespace

NoSoundDevice::NoSoundDevice() {
  std::string folder = FreshFolder("no_sound");
  // A server address where nothing listens, and an ALSA set-up that names
  // no device: what a player finds on a machine without working sound.
  environment_.Set("PULSE_SERVER", "unix:" + folder + "/nothing-listens-here");
  std::ofstream(folder + "/alsa.conf").flush();
  environment_.Set("ALSA_CONFIG_PATH", folder + "/alsa.conf");
}

NullSinkSoundServer::NullSinkSoundServer() {
  folder_ = FreshFolder("sound_server");
  socket_ = folder_ + "/native";
  // Everything the server keeps lives in its folder, so it neither meets
  // nor disturbs a user's own server.
  const std::map<std::string, std::string> environment = {
      {"HOME", folder_}, {"XDG_RUNTIME_DIR", folder_}, {"PULSE_RUNTIME_PATH", folder_},
      {"PULSE_STATE_PATH", folder_}, {"XDG_CONFIG_HOME", folder_}};
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                               "--use-pid-file=false", "--disable-shm=true", "--log-target=stderr",
                               "-L", "module-null-sink sink_name=orvel_test_sink rate=48000",
                               "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
      environment);
  if (!server_->started()) {
    failure_ = "pulseaudio cannot be run (not installed?)";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!server_->running()) {
      failure_ = "pulseaudio ended at start";
      return;
    }
    if (Accepts(socket_)) {
      ok_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  failure_ = "pulseaudio did not listen within 20 s";
}

NullSinkSoundServer::~NullSinkSoundServer() {
  if (server_) server_->Stop();
}

void NullSinkSoundServer::UseForThisProcess() { environment_.Set("PULSE_SERVER", address()); }

ToneRecorder::ToneRecorder(const NullSinkSoundServer& server, const std::string& path) : path_(path) {
  recorder_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"parec", "--server=" + server.address(), "--device=" + server.monitor(), "--raw",
                               "--format=s16le", "--rate=" + std::to_string(kRate), "--channels=1",
                               "--latency-msec=50"},
      std::map<std::string, std::string>{}, path);
}

HeardSound ToneRecorder::Stop() {
  HeardSound heard;
  if (recorder_) recorder_->Stop();
  std::ifstream in(path_, std::ios::binary);
  std::vector<int16_t> samples;
  int16_t sample;
  while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
  heard.seconds = static_cast<double>(samples.size()) / kRate;
  // 100 ms windows: a window is loud above a floor far over a null sink's
  // silence and far under the test tone; its pitch from the zero crossings.
  // The pitch heard is the median window's: on a loaded machine the player
  // can fall behind the sink's clock for a moment, and a window that holds
  // such a gap counts too few crossings for its length.
  const size_t window = kRate / 10;
  std::vector<double> windowPitches;
  for (size_t start = 0; start + window <= samples.size(); start += window) {
    double energy = 0;
    size_t windowCrossings = 0;
    for (size_t i = start; i < start + window; ++i) {
      energy += static_cast<double>(samples[i]) * samples[i];
      if (i > start && (samples[i - 1] < 0) != (samples[i] < 0)) ++windowCrossings;
    }
    if (std::sqrt(energy / window) < 300) continue;
    windowPitches.push_back(windowCrossings / 2.0 / 0.1);
  }
  heard.loudSeconds = windowPitches.size() * 0.1;
  if (!windowPitches.empty()) {
    auto middle = windowPitches.begin() + windowPitches.size() / 2;
    std::nth_element(windowPitches.begin(), middle, windowPitches.end());
    heard.frequencyHz = *middle;
  }
  return heard;
}

}  // namespace orvel::player::testing

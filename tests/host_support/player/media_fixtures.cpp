/*
 * Generates test clips with ffmpeg on demand and offers the helpers a player test needs around
 * them: a scratch folder, an event log, a wait and a server that stays silent. The fixture
 * functions all go through Make(), which works in the current directory, so a ScratchFolder has to
 * exist before the first of them is called. EventLog gathers what its callback is given, and its
 * queries read that list afterwards.
 */
#include "host_support/player/media_fixtures.h"

#include "support/event_loop_wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace orvel::player::testing {
namespace {

namespace fs = std::filesystem;

// The name alone decides whether a file is reused, so different options need a different name. The
// command goes through a shell, hence the quotes around the path.
std::string Make(const std::string& name, const std::string& ffmpegArgs) {
  fs::path path = fs::current_path() / name;
  if (fs::exists(path)) return path.string();
  std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + ffmpegArgs + " '" +
                        path.string() + "'";
  if (std::system(command.c_str()) != 0 || !fs::exists(path))
    throw std::runtime_error("ffmpeg failed: " + command);
  return path.string();
}

const std::string kVideo = "-f lavfi -i testsrc=size=160x120:rate=10";
const std::string kAudio = "-f lavfi -i sine=frequency=440:sample_rate=48000";
const std::string kCodecs = "-c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p -c:a aac -b:a 64k";

}  // namespace

ScratchFolder::ScratchFolder() {
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char pattern[] = "/tmp/orvel_player_test_XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("no scratch folder");
  path_ = pattern;
  fs::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Leaves the folder before deleting it; the error_code forms keep the destructor from throwing
  // on a file system error.
  fs::current_path("/", ignored);
  fs::remove_all(path_, ignored);
}

std::string Mp4Fixture() {
  return Make("clip.mp4", kVideo + " " + kAudio + " -t 6 " + kCodecs + " -movflags +faststart");
}

std::string TsFixture() { return Make("clip.ts", kVideo + " " + kAudio + " -t 8 " + kCodecs); }

std::string LongTsFixture() { return Make("long.ts", kVideo + " " + kAudio + " -t 90 " + kCodecs); }

std::string HlsFixtureFolder() {
  fs::path folder = fs::current_path() / "hls";
  // ffmpeg is given paths inside this folder, so it is made first. A list size of 0 keeps all
  // segments in the playlist.
  fs::create_directories(folder);
  Make("hls/index.m3u8", kVideo + " " + kAudio + " -t 6 " + kCodecs +
                             " -f hls -hls_time 2 -hls_list_size 0 -hls_segment_filename '" +
                             (folder / "seg%d.ts").string() + "'");
  return folder.string();
}

std::string FreezeTsFixture() {
  // An option before -i limits that input, one after the inputs limits the output: the picture
  // ends at 3 s and the tone goes on to 90 s.
  return Make("freeze.ts", "-f lavfi -t 3 -i testsrc=size=160x120:rate=10 " + kAudio + " -t 90 " + kCodecs);
}

std::string AudioDropTsFixture() {
  return Make("audio_drop.ts",
              kVideo + " -f lavfi -t 3 -i sine=frequency=440:sample_rate=48000 -t 90 " + kCodecs);
}

std::string ColourTsFixture(const std::string& colour) {
  return Make("colour_" + colour + ".ts",
              "-f lavfi -i color=c=" + colour + ":size=160x120:rate=10 " + kAudio + " -t 30 " + kCodecs);
}

std::vector<std::string> HeadlessVlcArgs() { return {"--aout=adummy", "--quiet"}; }

std::vector<std::string> SystemSoundVlcArgs() { return {"--quiet"}; }

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return toolkit::testing::run_until(done, static_cast<int>(timeout.count()));
}

// The callback holds a pointer to this log, so the log must outlive it and stay at its address.
std::function<void(const char*, const char*)> EventLog::Callback() {
  return [this](const char* name, const char* argument) {
    entries.push_back({name ? name : "", argument ? argument : "", std::chrono::steady_clock::now()});
  };
}

size_t EventLog::Count(const std::string& name) const {
  size_t count = 0;
  for (const auto& e : entries) count += e.name == name;
  return count;
}

size_t EventLog::FirstPictures() const {
  size_t count = 0;
  // Compares the whole argument text, so a change in its spacing or key order would make the count
  // 0.
  for (const auto& e : entries) count += e.name == "mediaPlayerEvent" && e.argument == R"({"type":274,"voutCount":1})";
  return count;
}

// The pointer leads into entries and may dangle once another event is recorded.
const EventLog::Entry* EventLog::First(const std::string& name) const {
  for (const auto& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// Only neighbours are folded: A A B A gives A B A.
std::vector<std::string> EventLog::FoldedNames() const {
  std::vector<std::string> names;
  for (const auto& e : entries)
    if (names.empty() || names.back() != e.name) names.push_back(e.name);
  return names;
}

// The port is left at 0, so the system picks a free one and getsockname reads it back for the URL.
// On failure url_ stays empty, and the destructor still closes a socket that was opened.
SilentServer::SilentServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/live/1.ts";
}

SilentServer::~SilentServer() {
  if (listener_ >= 0) ::close(listener_);
}

}  // namespace orvel::player::testing

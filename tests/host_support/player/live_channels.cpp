/*
 * Makes live test channels out of one set of ffmpeg options. LiveHlsChannel runs ffmpeg itself and
 * serves the folder it writes to, while LiveTsChannel hands the options to a relay. Construction
 * does not wait for any media, so a test calls WaitReady() before it plays url().
 */
#include "host_support/player/live_channels.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvel::player::testing {
namespace {

namespace fs = std::filesystem;

// A playlist that does not exist yet counts as 0, so polling can start before ffmpeg has written
// it.
size_t SegmentsListed(const fs::path& playlist) {
  std::ifstream in(playlist);
  std::string line;
  size_t segments = 0;
  while (std::getline(in, line)) segments += line.rfind("#EXTINF", 0) == 0;
  return segments;
}

}  // namespace

// At 10 frames a second, -g 10 gives a key frame each second, which lets the HLS writer cut its 1
// s segments.
std::string LiveColourSource(const std::string& colour) {
  return "-re -f lavfi -i color=c=" + colour +
         ":size=160x120:rate=10 -re -f lavfi -i sine=frequency=440:sample_rate=48000 "
         "-c:v libx264 -preset ultrafast -tune zerolatency -g 10 -pix_fmt yuv420p -c:a aac -b:a 64k";
}

LiveHlsChannel::LiveHlsChannel(const std::string& colour) {
  folder_ = (fs::current_path() / ("live_hls_" + colour)).string();
  std::error_code ignored;
  // A playlist left from an earlier run would make WaitReady() count old segments.
  fs::remove_all(folder_, ignored);
  fs::create_directories(folder_);
  server_ = std::make_unique<testing_support::NginxServer>(testing_support::NginxOptions{folder_});
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"};
  // No shell is involved, so the options are split at white space; the folder paths are added
  // whole afterwards and may contain spaces.
  std::istringstream source(LiveColourSource(colour));
  for (std::string word; source >> word;) argv.push_back(word);
  for (const char* word : {"-f", "hls", "-hls_time", "1", "-hls_list_size", "6", "-hls_flags", "delete_segments"})
    argv.push_back(word);
  argv.push_back("-hls_segment_filename");
  argv.push_back(folder_ + "/segment%d.ts");
  argv.push_back(folder_ + "/index.m3u8");
  writer_ = std::make_unique<ChildProcess>(argv);
}

bool LiveHlsChannel::WaitReady() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!writer_->running()) return false;
    if (SegmentsListed(fs::path(folder_) / "index.m3u8") >= 3) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

LiveTsChannel::LiveTsChannel(const std::string& colour) : relay_(LiveColourSource(colour)) {}

}  // namespace orvel::player::testing

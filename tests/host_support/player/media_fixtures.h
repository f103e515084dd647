#pragma once
// Media made by ffmpeg at test time (lavfi testsrc + sine, 160x120, 10 fps,
// H.264 + AAC), written once per process into the process's scratch folder
// (the current directory that the test main sets up), plus helpers to run a
// LibVLC player under QCoreApplication. GUI thread only.
#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvel::player::testing {

// A fresh folder that is the current directory while the guard lives (test
// mains hold one, so fixtures and the host log stay out of the build tree).
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  std::filesystem::path path_;
};

// Paths of generated files; each is made on first use.
std::string Mp4Fixture();         // 6 s
std::string TsFixture();          // 8 s
std::string LongTsFixture();      // 90 s
std::string HlsFixtureFolder();   // index.m3u8 with 2 s segments, 6 s in all
std::string FreezeTsFixture();    // video stops after 3 s, audio runs 90 s
std::string AudioDropTsFixture(); // audio stops after 3 s, video runs 90 s
// 30 s of one plain colour (an ffmpeg colour name such as "red"), so a test
// can tell which clip a surface shows.
std::string ColourTsFixture(const std::string& colour);

// A channel on 127.0.0.1 whose server takes every connection and never
// answers: connections complete in the listen backlog and nobody reads them.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  // An address on it ("http://127.0.0.1:<port>/live/1.ts"); empty when no port was had.
  const std::string& url() const { return url_; }

 private:
  int listener_ = -1;
  std::string url_;
};

// Arguments for a headless LibVLC in tests that are not about sound:
// sound goes to LibVLC's dummy output, which plays every buffer to nowhere.
std::vector<std::string> HeadlessVlcArgs();
// Arguments for a LibVLC that opens the machine's own sound output, as the
// program does: none, a NoSoundDevice or a NullSinkSoundServer.
std::vector<std::string> SystemSoundVlcArgs();

// Runs the event loop until `done` or the time-out; returns `done()`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Records every event the player reports.
struct EventLog {
  struct Entry {
    std::string name;
    std::string argument;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Entry> entries;
  std::function<void(const char*, const char*)> Callback();
  size_t Count(const std::string& name) const;
  // The "mediaPlayerEvent"s that tell a first picture (not a stream change).
  size_t FirstPictures() const;
  const Entry* First(const std::string& name) const;
  // Names in order, consecutive repeats folded ("onBuffering" x 5 -> once).
  std::vector<std::string> FoldedNames() const;
};

}  // namespace orvel::player::testing

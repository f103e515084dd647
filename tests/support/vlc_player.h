#pragma once
// cvlc, VLC's command-line player, as a real peer for tests and benchmarks.
// VLC refuses to run as root, so under root it runs as the unprivileged
// "nobody" (setpriv); it gets a HOME of its own, which must be writable by
// that user (prepare_vlc_home makes it so).

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace testing_support {

// Creates `home` (and parents) open to every user.
void prepare_vlc_home(const std::string& home);

// The shell command that plays `url` with cvlc: no window, no sound device,
// `options` added, at most `timeout_seconds` long.
std::string vlc_command(const std::string& home, const std::string& options, const std::string& url,
                        int timeout_seconds = 120);

// cvlc playing `url` in the background, saving every `frame_interval`-th
// decoded picture, the first one included, as a PNG into "<work_dir>/frames"
// (VLC's scene filter), so a caller sees pictures arrive. Its messages go to
// "<work_dir>/vlc.log". `options` go to cvlc as well (a start time, say).
// The destructor ends the player.
class VlcFramePlayer {
 public:
  VlcFramePlayer(const std::string& work_dir, const std::string& url, int frame_interval = 25,
                 const std::string& options = "");
  ~VlcFramePlayer();
  VlcFramePlayer(const VlcFramePlayer&) = delete;
  VlcFramePlayer& operator=(const VlcFramePlayer&) = delete;

  // PNG files written so far.
  size_t frames() const;
  bool running();
  std::string log() const;

 private:
  std::string work_dir_;
  pid_t pid_ = -1;
  int status_ = 0;
};

}  // namespace testing_support

/*
 * Plays a URL in VLC without display or sound and saves sampled frames as PNG files, so a test can
 * judge playback by counting them. The constructor spawns a shell command; running() polls the
 * process, while frames() and log() read what it left in the work folder.
 */
#include "support/vlc_player.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

// Open permissions are needed because a player started by root runs under another user id and must
// still write here.
void prepare_vlc_home(const std::string& home) {
  fs::create_directories(home);
  fs::permissions(home, fs::perms::all);
}

std::string vlc_command(const std::string& home, const std::string& options, const std::string& url,
                        int timeout_seconds) {
  // VLC refuses to run as root, so root drops to id 65534 first.
  const std::string as_user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  return "env HOME='" + home + "' timeout " + std::to_string(timeout_seconds) + " " + as_user +
         "cvlc --intf dummy --aout=dummy --vout=dummy --no-video-title-show " + options + " '" + url + "'";
}

VlcFramePlayer::VlcFramePlayer(const std::string& work_dir, const std::string& url, int frame_interval,
                               const std::string& options)
    : work_dir_(work_dir) {
  prepare_vlc_home(work_dir + "/frames");
  fs::permissions(work_dir, fs::perms::all);
  // exec replaces the shell, and env then becomes timeout, so pid_ is timeout itself and receives
  // the destructor's signal. A frame_interval of 10 saves one frame in ten.
  const std::string command =
      "exec " + vlc_command(work_dir, "--video-filter=scene --scene-format=png --scene-ratio=" +
                                          std::to_string(frame_interval) + " --scene-path='" + work_dir +
                                          "/frames' --scene-prefix=frame " + options,
                            url, 600);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log_path = work_dir + "/vlc.log";
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Descriptor 2 copies 1, so this must follow the open of the log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  int spawned = ::posix_spawn(&pid_, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start cvlc");
}

VlcFramePlayer::~VlcFramePlayer() {
  if (pid_ <= 0) return;
  // timeout passes the signal on to the player.
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, &status_, 0);
}

bool VlcFramePlayer::running() {
  if (pid_ <= 0) return false;
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
    // The child is reaped here; clearing pid_ keeps the destructor from signalling an id the
    // system may have reused.
    pid_ = -1;
    return false;
  }
  return true;
}

size_t VlcFramePlayer::frames() const {
  size_t count = 0;
  std::error_code error;
  // With the error_code overload a folder that cannot be opened yields no entries, so the count is
  // 0 instead of a throw.
  for (const auto& entry : fs::directory_iterator(work_dir_ + "/frames", error)) {
    count += entry.path().extension() == ".png";
  }
  return count;
}

std::string VlcFramePlayer::log() const {
  std::ifstream in(work_dir_ + "/vlc.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testing_support

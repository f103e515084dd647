/*
 * Mounts a tmpfs on a folder named after the test and process, and lets a test use up its space
 * and free it again. The availability flag is set only once the mount has succeeded, and tells the
 * destructor whether there is something to unmount.
 */
#include "small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

SmallDisk::SmallDisk(const std::string& name, int kilobytes, Mode mode)
    : path_(fs::temp_directory_path() / ("small_disk_" + name + "_" + std::to_string(getpid()))) {
  std::error_code ignored;
  fs::create_directories(path_, ignored);
  const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
  const unsigned long flags = mode == Mode::read_only ? MS_RDONLY : 0;
  if (::mount("tmpfs", path_.c_str(), "tmpfs", flags, options.c_str()) != 0) {
    reason_ = std::string("cannot mount a tmpfs (needs root): ") + std::strerror(errno);
    fs::remove(path_, ignored);
    return;
  }
  available_ = true;
}

SmallDisk::~SmallDisk() {
  std::error_code ignored;
  // Detaching works even while a file on the disk is still open, and must come before the folder
  // is removed.
  if (available_) ::umount2(path_.c_str(), MNT_DETACH);
  fs::remove_all(path_, ignored);
}

void SmallDisk::fill() {
  const int fd = ::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  const std::vector<char> block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // Single bytes use up a remainder too small for a whole block.
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

void SmallDisk::empty() {
  std::error_code ignored;
  fs::remove(path_ / "filler", ignored);
}

}  // namespace testing_support

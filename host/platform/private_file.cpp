/*
 * Reads and replaces small files without following a link in the last path component. Reading
 * checks the opened descriptor rather than the path, so the file checked is the file read.
 * Replacing writes a new file in the same folder and renames it into place, which swaps old for
 * new in one step.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace orvel::platform {
namespace {

// "/a/b" gives "/a", "/b" gives "/" and "b" gives ".".
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Continues after a partial write and retries an interrupted one; empty content succeeds without a
// write.
bool write_all(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

FileRead ReadPrivateFile(const std::string& path, std::string& content, size_t limit) {
  content.clear();
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the regular-file
  // check then refuses it.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    struct stat info {};
    // lstat looks at the entry itself, so a link to nothing does not count as absent.
    return errno == ENOENT && lstat(path.c_str(), &info) != 0 ? FileRead::absent : FileRead::failed;
  }
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= limit;
  char buffer[4096];
  while (ok) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    content.append(buffer, static_cast<size_t>(n));
    // Checked again because the file may grow after fstat; exactly `limit` bytes still pass.
    if (content.size() > limit) ok = false;
  }
  close(fd);
  if (!ok) content.clear();
  return ok ? FileRead::ok : FileRead::failed;
}

bool ReplacePrivateFile(const std::string& path, const std::string& content, bool durable) {
  std::random_device random;
  std::string temporary = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(random());
  // O_EXCL fails if the name exists, so another file is never written into.
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, content) && (!durable || fsync(fd) == 0);
  // close comes first in the expression so that it runs even after a failed write.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  if (!durable) return true;
  // The rename itself must survive a power loss too.
  int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace orvel::platform

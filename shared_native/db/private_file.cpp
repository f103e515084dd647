/*
 * Makes files and folders private at the moment of creation, so there is no interval with wider
 * permissions.
 */
#include "db/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace catalog::db {

void create_private_file_if_missing(const std::string& path) {
  if (path.empty() || path.rfind(":memory:", 0) == 0 || path.rfind("file:", 0) == 0) return;
  // O_EXCL joins the existence check and the creation in one step; an existing file or symlink
  // fails the open and stays untouched.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

void make_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return;
  std::error_code ignored;
  if (std::filesystem::exists(dir, ignored)) return;
  // Parents come first because mkdir creates a single level.
  make_private_dirs(dir.parent_path());
  ::mkdir(dir.c_str(), 0700);
}

}  // namespace catalog::db

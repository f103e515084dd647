/*
 * Checks by text alone that a path names a file directly in the downloads folder, and opens or
 * deletes it only once that check has passed. Both operations run the check themselves, so callers
 * need not do it first.
 */
#include "downloads/download_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace catalog::downloads {
namespace {

constexpr size_t kMaxNameBytes = 255;

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool is_allowed_target(const std::string& downloads_dir, const std::string& local_path) {
  if (downloads_dir.empty() || local_path.find('\0') != std::string::npos) return false;
  const size_t slash = local_path.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string name = local_path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
  std::string folder = without_trailing_slashes(local_path.substr(0, slash == 0 ? 1 : slash));
  // Trailing slashes are cut first because lexically_normal keeps one, and "/d/dl/" would differ
  // from "/d/dl". For that folder "/d/x/../dl/a.ts" passes and "/d/dl/sub/a.ts" does not.
  return std::filesystem::path(folder).lexically_normal() ==
         std::filesystem::path(without_trailing_slashes(downloads_dir)).lexically_normal();
}

int open_target(const std::string& downloads_dir, const std::string& local_path, bool append) {
  if (!is_allowed_target(downloads_dir, local_path)) {
    errno = EINVAL;
    return -1;
  }
  std::error_code ignored;
  // If the folder cannot be made, open fails next and sets errno.
  std::filesystem::create_directories(downloads_dir, ignored);
  return ::open(local_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
}

void delete_target(const std::string& downloads_dir, const std::string& local_path) {
  if (is_allowed_target(downloads_dir, local_path)) ::unlink(local_path.c_str());
}

}  // namespace catalog::downloads

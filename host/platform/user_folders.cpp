/*
 * Finds the user's runtime, state and data folders from environment variables with fallbacks,
 * creates them where needed and returns an empty string when one cannot be used privately. Each
 * lookup ends in EnsurePrivateFolder.
 */
#include "platform/user_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace orvel::platform {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  // A relative value counts as unset, so the caller's fallback applies.
  return value && *value == '/' ? value : "";
}

bool make_one(const std::string& path, mode_t mode) {
  return mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

}  // namespace

bool EnsurePrivateFolder(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  // For /a/b this makes /a, and the call after the loop makes /a/b. Existing folders keep their
  // mode.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    if (!make_one(path.substr(0, slash), 0700)) return false;
  if (!make_one(path, 0700)) return false;
  struct stat info {};
  // lstat does not follow a link, so a link as the last component is refused.
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // Mode 0750 leaves 0050 after the mask and fails; 0700 leaves 0.
  return info.st_uid == getuid() && (info.st_mode & 0077) == 0;
}

std::string RuntimeFolder() {
  std::string folder = env("XDG_RUNTIME_DIR");
  if (folder.empty()) {
    std::string tmp = env("TMPDIR");
    folder = (tmp.empty() ? "/tmp" : tmp) + "/orvel-runtime-" + std::to_string(getuid());
  }
  return EnsurePrivateFolder(folder) ? folder : "";
}

namespace {

// "<$variable or ~/fallback>/Orvel", made private; empty when unusable.
std::string orvel_folder(const char* variable, const char* fallback) {
  std::string base = env(variable);
  if (base.empty()) {
    std::string home = env("HOME");
    if (home.empty()) return "";
    base = home + "/" + fallback;
  }
  std::string folder = base + "/Orvel";
  return EnsurePrivateFolder(folder) ? folder : "";
}

}  // namespace

std::string StateFolder() { return orvel_folder("XDG_STATE_HOME", ".local/state"); }

std::string DataFolder() { return orvel_folder("XDG_DATA_HOME", ".local/share"); }

}  // namespace orvel::platform

#pragma once
// Where a download may write: exactly one file name directly inside the
// configured downloads folder. The path comes from the caller and the manager
// also deletes it, so anything else (another folder, "..", a name longer
// than a file system allows) is refused, and the file is opened without
// following a symbolic link planted in its place.

#include <cstdint>
#include <optional>
#include <string>

namespace catalog::downloads {

inline constexpr const char* kTargetRefused = "Download path must be one file name inside the downloads folder";

// True when `local_path` is `downloads_dir`, a "/" and one name that is not
// "." or "..", holds no NUL and is at most 255 bytes long.
bool is_allowed_target(const std::string& downloads_dir, const std::string& local_path);

// Opens the target for writing (appending, or from an emptied file), creating
// the downloads folder when needed. -1 on failure, errno set.
int open_target(const std::string& downloads_dir, const std::string& local_path, bool append);

// Deletes the target when it is allowed; failures are ignored.
void delete_target(const std::string& downloads_dir, const std::string& local_path);

}  // namespace catalog::downloads

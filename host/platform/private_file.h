#pragma once
// Small files that only this user may read: the database key, the
// crash-recovery state. Both calls refuse to follow a symbolic link at the
// last path component, so a planted link cannot redirect a read or a write.

#include <optional>
#include <string>

namespace orvel::platform {

enum class FileRead { ok, absent, failed };

// Reads the whole of a regular file into `content`; `absent` only when
// nothing at all exists at `path`, `failed` for every other problem (a
// folder, a link, a read error, more than `limit` bytes).
FileRead ReadPrivateFile(const std::string& path, std::string& content, size_t limit = 1 << 16);

// Replaces `path` with `content`: a temporary file beside it (mode 0600),
// written, flushed to disk when `durable` and renamed over the old one, so a
// reader sees the old or the new file, never a part (a link at `path` is
// replaced, not followed). False when any step fails; then the old file is
// untouched and the temporary file is gone.
bool ReplacePrivateFile(const std::string& path, const std::string& content, bool durable = true);

}  // namespace orvel::platform

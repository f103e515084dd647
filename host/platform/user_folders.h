#pragma once
// The per-user folders of the host, made on first use with mode 0700.
//
// These run before any Qt application object exists (the crash handler and
// the single-instance check come first), so they read the XDG variables
// themselves. A folder that exists but belongs to another user or is reachable
// by others is refused (empty result), because the single-instance socket and
// the crash report must not be planted or read by someone else.

#include <string>

namespace orvel::platform {

// $XDG_RUNTIME_DIR, else <tmp>/orvel-runtime-<uid>.
std::string RuntimeFolder();
// $XDG_STATE_HOME/Orvel, else ~/.local/state/Orvel.
std::string StateFolder();
// $XDG_DATA_HOME/Orvel, else ~/.local/share/Orvel.
std::string DataFolder();
// Makes `path` and its missing parents (0700 for the last); false when it
// cannot be made or is not a private folder of this user.
bool EnsurePrivateFolder(const std::string& path);

}  // namespace orvel::platform

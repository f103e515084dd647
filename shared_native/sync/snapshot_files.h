#pragma once
// Database snapshot files written by the content store's backup: the file
// and its "-wal" and "-shm" companions go together.

#include <string>

namespace catalog::sync {

// Deletes the file and both companions when present; errors are ignored.
void remove_snapshot_files(const std::string& path);

}  // namespace catalog::sync

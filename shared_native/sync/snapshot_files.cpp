/*
 * Removes a database file together with its two companions, carrying on past any that are absent.
 */
#include "sync/snapshot_files.h"

#include <filesystem>
#include <system_error>

namespace catalog::sync {

void remove_snapshot_files(const std::string& path) {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ignored);
}

}  // namespace catalog::sync

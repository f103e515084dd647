#pragma once
// What a client is told when a store refused a write: which folder, and
// whether its disk is full or the folder cannot be written, in words.

#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "api/json_fields.h"
#include "server/http_response.h"

namespace catalog::api {

struct StoreWriteFailure {
  int status;  // 507 for a full disk, else 500
  std::string message;
};

// `what` is the action ("Could not save the provider"); `sqlite_code` the
// store's error code after the failed write, `db_path` its file. The store
// does not always keep its code past the failed statement, so the folder's
// file system is asked too.
inline StoreWriteFailure store_write_failure(const std::string& what, int sqlite_code, const std::string& db_path,
                                             const std::string& detail) {
  std::string folder = std::filesystem::path(db_path).parent_path().string();
  if (folder.empty()) folder = ".";
  struct statvfs disk {};
  const bool known = ::statvfs(folder.c_str(), &disk) == 0;
  const int code = sqlite_code & 0xff;
  const bool read_only = code == SQLITE_READONLY || code == SQLITE_PERM || (known && (disk.f_flag & ST_RDONLY)) ||
                         ::access(folder.c_str(), W_OK) != 0;
  // A page or two of the store's log: less than that is a full disk.
  constexpr unsigned long long kRoomNeeded = 64 * 1024;
  const bool full = code == SQLITE_FULL ||
                    (known && static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize < kRoomNeeded);
  if (read_only) return {500, what + ": the folder " + folder + " cannot be written"};
  if (full) return {507, what + ": the disk holding " + folder + " is full. Free some space and try again"};
  return {500, what + ": writing to " + folder + " failed (" + detail + ")"};
}

inline vp::HttpResponse store_write_failure_response(const StoreWriteFailure& failure) {
  return failure.status == 507 ? json_failure_response(507, "Insufficient Storage", failure.message)
                               : server_error_response(failure.message);
}

}  // namespace catalog::api

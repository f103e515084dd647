#pragma once
// Converting an existing plain database file into an encrypted one with the
// held key (database_key.h). For a database at path P the plain file is moved
// to P + ".unencrypted" while it is read and the encrypted copy is written to
// P + ".encrypted"; on success P is the encrypted file and no side file is
// left, on any failure after the move P is the plain file it was.
//
// The migration works on files: no connection of this or another process may
// hold P open while it runs. Before the move it folds P's write-ahead log into
// the main file and leaves WAL mode, so commits still in the log are carried
// over and no plain "-wal"/"-shm" companion is left next to the encrypted
// file. Reports go to the internal log (component "migration"); nothing
// touches the calling thread's last error.

#include <string>

namespace catalog::crypto {

bool is_readable_file(const std::string& path);

// Plain or encrypted: false for a missing file, an unreadable size or one
// below 16 bytes, and for a file that starts with "SQLite format 3"; true
// otherwise.
bool is_encrypted_database(const std::string& path);

// True when P is encrypted afterwards or nothing had to be done (no key held,
// no file, already encrypted); false on failure.
bool migrate_database(const std::string& path);

}  // namespace catalog::crypto

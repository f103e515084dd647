#pragma once
// Creating the core's database and cache files so that only their owner can
// read them: they hold provider passwords, tokens and viewing history.
// SQLite gives a database's -wal, -shm and journal files the mode of the
// database file, so creating that file first with 0600 covers them all.

#include <filesystem>
#include <string>

namespace catalog::db {

// Creates `path` empty with mode 0600 when nothing exists there; an existing
// file keeps its mode. In-memory and URI names are left alone. Failures are
// left to the open that follows to report.
void create_private_file_if_missing(const std::string& path);

// Creates `dir` and its missing parents with mode 0700; existing folders keep
// their mode.
void make_private_dirs(const std::filesystem::path& dir);

}  // namespace catalog::db

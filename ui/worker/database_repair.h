#pragma once
// Deciding whether a database that failed to open may be set aside, and
// setting it aside. Only a file SQLite cannot read at all qualifies: "file is
// not a database" (SQLITE_NOTADB, which is also SQLCipher's answer to a
// missing or wrong key) or "database disk image is malformed"
// (SQLITE_CORRUPT). A busy or locked file (another window's worker holds
// it) never does, nor does any other failure (permissions, a full disk).
// A file set aside is renamed, never deleted: it may only need the right key.
#include <cstdint>
#include <memory>
#include <optional>

#include <QString>

#include "zenthra/settings_store.h"

namespace app::worker {

enum class OpenFailure { Unreadable, Busy, Other };

// From the core's error text, whose SQLite part is the fixed message of the
// result code.
OpenFailure classifyOpenFailure(const QString& errorText);

// False for a file that exists, is not empty and does not begin with the
// plain SQLite header (garbage, or a file encrypted by mistake). For stores
// the core never keys, whose open answers with a working handle whatever the
// file holds.
bool isPlainDatabaseOrAbsent(const QString& path);

// A settings store on `path`, refusing a file `isPlainDatabaseOrAbsent`
// rejects with ZenthraException "... file is not a database".
std::unique_ptr<zenthra::SettingsStore> openPlainSettingsStore(const QString& path);

// Renames `path` and its "-wal"/"-shm" companions to
// `path` + ".corrupt." + `epochMs`; returns the new path, or nullopt with
// `error` set when the main file could not be renamed.
std::optional<QString> setDatabaseAside(const QString& path, int64_t epochMs, QString* error);

}  // namespace app::worker

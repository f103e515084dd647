#pragma once
// Applies the process's database key, when it holds one, to a freshly opened
// history connection, before anything reads the file. Answers false when the
// key could not be applied; true when it was applied or no key is held (the
// file then stays plain SQLite).

#include <sqlite3.h>

namespace catalog::history {

bool apply_database_key(sqlite3* db);

}  // namespace catalog::history

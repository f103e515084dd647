#include "history/database_key.h"

namespace catalog::history {

// The process-wide key lives with the content database; until that store is
// part of this library no key can be held, so every history file is plain.
bool apply_database_key(sqlite3* db) { return db != nullptr; }

}  // namespace catalog::history

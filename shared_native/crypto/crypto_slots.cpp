// Table functions of the database key and the migration. They report through
// their results and the internal log only; the last error is left alone.
#include "crypto/database_key.h"
#include "crypto/database_migration.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"

extern "C" int32_t catalog_set_encryption_key(const uint8_t* key, size_t key_len) {
  return vyk::api::quiet<int32_t>(-1, [&] { return catalog::crypto::set_encryption_key(key, key_len); });
}

extern "C" bool catalog_has_encryption_key(void) {
  return vyk::api::quiet(false, [] { return catalog::crypto::has_encryption_key(); });
}

extern "C" void catalog_clear_encryption_key(void) {
  vyk::api::quiet_void([] { catalog::crypto::clear_encryption_key(); });
}

extern "C" bool catalog_has_sqlcipher(void) { return true; }

extern "C" bool catalog_migrate_database(const char* db_path) {
  if (!db_path) return false;
  return vyk::api::quiet(false, [&] { return catalog::crypto::migrate_database(db_path); });
}

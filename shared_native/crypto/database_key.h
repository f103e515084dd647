#pragma once
// The process-wide database key: 32 raw bytes handed over by the caller at run
// time, never stored by the library. While a key is held, every content, guide
// and history connection opened afterwards gets it applied before any other
// statement, so those files are read and written encrypted; without a key they
// stay plain SQLite files. The settings and HTTP cache databases never get it.
//
// Thread rules: all functions may be called from any thread. One mutex guards
// the key; apply_encryption_key holds it while its statement runs, so a
// concurrent clear never hands a connection half a key. Nothing here touches
// the calling thread's last error; failures go to the internal log
// (component "crypto") and the results.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace catalog::crypto {

inline constexpr size_t kKeyLength = 32;

// 0 stored (replacing any earlier key); -1 key null; -2 length not 32, in
// which case an earlier key stays.
int32_t set_encryption_key(const uint8_t* key, size_t key_len);
bool has_encryption_key();
// Overwrites the held bytes with zeros and forgets the key.
void clear_encryption_key();

// 64 lower-case hexadecimal digits, two per byte, leading zeros kept.
std::string key_to_hex(const uint8_t* key);

// SQLCipher's raw-key literal for a hex key: "x'<hex>'" (no key derivation).
std::string raw_key_literal(const std::string& hex);

// Applies the held key to an open connection. True when no key is held
// (nothing runs, the file stays plain) or the key was applied; false for a
// null connection or when SQLCipher refuses the key. A caller that gets false
// must not use the connection as an encrypted database.
bool apply_encryption_key(sqlite3* db);

// The held key as hexadecimal text, or nothing when no key is held. The
// caller wipes the text (wipe_text) once it is done with it.
std::optional<std::string> held_key_hex();

// Zeroes a text's bytes in a way the compiler may not drop, then empties it.
void wipe_text(std::string& text);

}  // namespace catalog::crypto

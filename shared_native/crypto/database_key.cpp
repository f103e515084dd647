#include "crypto/database_key.h"

#include <cstring>
#include <mutex>

#include "frame/logger.h"

namespace catalog::crypto {

namespace {
constexpr const char* kComponent = "crypto";

struct KeyState {
  std::mutex mutex;
  uint8_t bytes[kKeyLength] = {};
  bool set = false;
};

// The local static is built on first use, and C++ makes that first use thread-safe.
KeyState& key_state() {
  static KeyState state;
  return state;
}
}  // namespace

void wipe_text(std::string& text) {
  // Must run before clear, which sets the size to 0 and would leave nothing to wipe.
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

std::string key_to_hex(const uint8_t* key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(kKeyLength * 2);
  for (size_t i = 0; i < kKeyLength; ++i) {
    // High half first: byte 0x0A gives "0a".
    hex += kDigits[key[i] >> 4];
    hex += kDigits[key[i] & 0x0F];
  }
  return hex;
}

std::string raw_key_literal(const std::string& hex) { return "x'" + hex + "'"; }

int32_t set_encryption_key(const uint8_t* key, size_t key_len) {
  if (!key) {
    log::error("catalog_set_encryption_key: key is NULL", kComponent);
    return -1;
  }
  // Only the exact length passes, because the copy below reads kKeyLength bytes whatever key_len
  // says.
  if (static_cast<uint64_t>(key_len) != kKeyLength) {
    log::error("catalog_set_encryption_key: key_len must be " + std::to_string(kKeyLength) + ", got " +
                   std::to_string(static_cast<uint64_t>(key_len)),
               kComponent);
    return -2;
  }
  KeyState& state = key_state();
  std::lock_guard<std::mutex> guard(state.mutex);
  std::memcpy(state.bytes, key, kKeyLength);
  state.set = true;
  log::info("Encryption key set (256-bit)", kComponent);
  return 0;
}

bool has_encryption_key() {
  KeyState& state = key_state();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.set;
}

void clear_encryption_key() {
  KeyState& state = key_state();
  std::lock_guard<std::mutex> guard(state.mutex);
  explicit_bzero(state.bytes, kKeyLength);
  state.set = false;
  log::info("Encryption key cleared from memory", kComponent);
}

std::optional<std::string> held_key_hex() {
  KeyState& state = key_state();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (!state.set) return std::nullopt;
  return key_to_hex(state.bytes);
}

bool apply_encryption_key(sqlite3* db) {
  if (!db) return false;
  KeyState& state = key_state();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (!state.set) return true;
  std::string hex = key_to_hex(state.bytes);
  std::string statement = "PRAGMA key = \"" + raw_key_literal(hex) + "\";";
  char* message = nullptr;
  const int rc = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &message);
  // Both texts are wiped before the result is looked at, so the failure return cannot skip it.
  wipe_text(statement);
  wipe_text(hex);
  // SQLITE_OK means the key was accepted, not that it fits the file: SQLCipher notices a wrong key
  // when a page is first read.
  if (rc != SQLITE_OK) {
    log::error(std::string("Failed to apply encryption key: ") + (message ? message : "unknown error"), kComponent);
    sqlite3_free(message);
    return false;
  }
  log::debug("Encryption key applied successfully", kComponent);
  return true;
}

}  // namespace catalog::crypto

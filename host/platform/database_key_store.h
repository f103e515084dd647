#pragma once
// The 32-byte key of the user's encrypted databases, made once from the
// system's random generator and handed out unchanged in every later run.
//
// A new key is made only when none was ever stored (no key file, or an empty
// one, which cannot hold a key). A key file that cannot be read, or that holds
// anything but 32 bytes, is left exactly as it is and the call fails: a new
// key would make every database encrypted with the old one unreadable.
// Stateless: each call reads the store again. The key is never logged.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/secret_store.h"

namespace orvel::platform {

class DatabaseKeyStore {
 public:
  static constexpr size_t kKeySize = 32;

  // The default store: "db.key" in the user's data folder (made 0700).
  DatabaseKeyStore();
  // A store over `keyFile` (its folder must exist and be private).
  explicit DatabaseKeyStore(std::string keyFile,
                            SecretStore::Backend backend = SecretStore::Backend::automatic);

  // "<data folder>/db.key", creating the folder; empty when there is no
  // usable data folder.
  static std::string GetKeyFilePath();

  // The stored key; empty when there is none or it is unusable.
  std::vector<uint8_t> LoadKey() const;
  // Only a key of exactly 32 bytes is stored.
  bool SaveKey(const std::vector<uint8_t>& key) const;
  // The stored key, or a new one once it is stored; empty on any failure.
  std::vector<uint8_t> GetOrCreateKey() const;

 private:
  SecretStore store_;
  bool usable_;
};

}  // namespace orvel::platform

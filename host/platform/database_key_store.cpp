#include "platform/database_key_store.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/user_folders.h"
#include "host_log.h"


namespace orvel::platform {
namespace {

constexpr const char* kSecretLabel = "Orvel Database Key";

bool fill_random(std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

DatabaseKeyStore::DatabaseKeyStore() : DatabaseKeyStore(GetKeyFilePath()) {}

DatabaseKeyStore::DatabaseKeyStore(std::string keyFile, SecretStore::Backend backend)
    : store_(keyFile, kSecretLabel, backend), usable_(!keyFile.empty()) {}

std::string DatabaseKeyStore::GetKeyFilePath() {
  std::string folder = DataFolder();
  return folder.empty() ? "" : folder + "/db.key";
}

std::vector<uint8_t> DatabaseKeyStore::LoadKey() const {
  if (!usable_) return {};
  SecretStore::Lookup lookup = store_.Load();
  if (lookup.status != SecretStore::Status::found) return {};
  if (lookup.secret.size() != kKeySize) {
    HOST_ERROR("DatabaseKeyStore: Decrypted key has wrong size");
    return {};
  }
  HOST_INFO("DatabaseKeyStore: Key loaded successfully");
  return lookup.secret;
}

bool DatabaseKeyStore::SaveKey(const std::vector<uint8_t>& key) const {
  if (key.size() != kKeySize || !usable_) return false;
  if (!store_.Save(key)) {
    HOST_ERROR("DatabaseKeyStore: Failed to open key file for writing");
    return false;
  }
  HOST_INFO("DatabaseKeyStore: Key saved successfully");
  return true;
}

std::vector<uint8_t> DatabaseKeyStore::GetOrCreateKey() const {
  if (!usable_) {
    HOST_ERROR("DatabaseKeyStore: Failed to save key");
    return {};
  }
  SecretStore::Lookup lookup = store_.Load();
  // An empty file cannot hold a key, so replacing it loses nothing.
  bool nothingStored = lookup.status == SecretStore::Status::absent ||
                       (lookup.status == SecretStore::Status::found && lookup.secret.empty());
  if (!nothingStored) {
    if (lookup.status == SecretStore::Status::failed) {
      HOST_ERROR("DatabaseKeyStore: Key file exists but cannot be read; keeping it");
      return {};
    }
    if (lookup.secret.size() != kKeySize) {
      HOST_ERROR("DatabaseKeyStore: Decrypted key has wrong size");
      return {};
    }
    return lookup.secret;
  }
  std::vector<uint8_t> key(kKeySize);
  if (!fill_random(key)) {
    HOST_ERROR("DatabaseKeyStore: Failed to generate random key");
    HOST_ERROR("DatabaseKeyStore: Failed to generate key");
    return {};
  }
  // A key that could not be stored is never handed out.
  if (!SaveKey(key)) {
    HOST_ERROR("DatabaseKeyStore: Failed to save key");
    return {};
  }
  return key;
}

}  // namespace orvel::platform

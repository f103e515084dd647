#pragma once
// One secret of this user, kept by the desktop's Secret Service when the
// session bus offers one (the service name is owned or can be started), else
// in a private key file (mode 0600, its folder 0700).
//
// The key file is always the record of where the secret lives: with the
// Secret Service it holds a marker line, never the secret, so a later run
// without a session bus answers `failed` instead of taking the secret for
// absent. `absent` therefore means that nothing was ever stored: a caller may
// make a new secret only then. The secret is never logged. Calls may block on
// the session bus for a short while; GUI thread or any one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::platform {

class SecretStore {
 public:
  enum class Backend { automatic, keyFileOnly };
  enum class Status { found, absent, failed };
  struct Lookup {
    Status status = Status::failed;
    std::vector<uint8_t> secret;
  };

  // `keyFile` must lie in a private folder; `label` names the secret in the
  // Secret Service.
  SecretStore(std::string keyFile, std::string label, Backend backend = Backend::automatic);

  Lookup Load() const;
  // Replaces the stored secret; false when it could not be kept.
  bool Save(const std::vector<uint8_t>& secret) const;
  // Forgets the secret wherever it lives (the service's item and the key
  // file); true when nothing of it is left, also when nothing was stored.
  bool Remove() const;
  // The key file records that the Secret Service holds the secret.
  bool HeldBySecretService() const;

  bool UsesSecretService() const { return useService_; }

 private:
  std::string keyFile_;
  std::string label_;
  bool useService_;
};

}  // namespace orvel::platform

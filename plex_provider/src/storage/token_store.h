#pragma once
// The one Plex account token of the installation (the signed-in account's,
// or the home user's chosen last).
//
// `SecurePlexTokenStore` keeps it in the host's SecretStore: the desktop
// keyring when the session bus offers one, else a private key file (0600 in
// a 0700 folder). One store serves the whole process (`shared`), with an
// in-memory copy: every window and every PlexService reads the same token,
// and only the first read touches the keyring. Keyring and file calls run
// off the GUI thread (one at a time), and each of them stores the copy as
// it is at that moment, so the last change always wins on disk.
//
// The legacy preference `plex.auth.token` of earlier versions is read once,
// moved into the store and removed; nothing writes the token to the
// preferences. The token is never logged.
//
// Futures complete on the GUI loop; every member is GUI-thread only.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QString>

#include "platform/secret_store.h"
#include "utils/plex_future.h"

namespace plex {

class PlexTokenStore {
 public:
  virtual ~PlexTokenStore() = default;
  virtual Future<std::optional<QString>> read() = 0;
  // An empty text clears the token.
  virtual Future<Done> write(const QString& token) = 0;
  virtual Future<Done> clear() = 0;
};

// The old plain preference, reached through the caller's preferences store.
struct LegacyTokenPreference {
  std::function<std::optional<QString>()> read;
  std::function<Future<bool>()> remove;
};

class SecurePlexTokenStore : public PlexTokenStore {
 public:
  enum class Storage { none, keyring, privateFile };
  struct Options {
    std::string keyFile;  // must lie in a private folder
    std::string label = "Orvel Plex account token";
    orvel::platform::SecretStore::Backend backend = orvel::platform::SecretStore::Backend::automatic;
    LegacyTokenPreference legacy;
  };

  explicit SecurePlexTokenStore(Options options);
  ~SecurePlexTokenStore() override;

  // The process's store, its key file in the user's data folder; `legacy`
  // of the first caller is the one used.
  static std::shared_ptr<SecurePlexTokenStore> shared(LegacyTokenPreference legacy);

  Future<std::optional<QString>> read() override;
  Future<Done> write(const QString& token) override;
  Future<Done> clear() override;

  // Where the token lives after the last completed change or load.
  Storage storage() const { return storage_; }

 private:
  struct Backing;
  Future<Done> ensureLoaded();
  Future<Done> persist();

  Options options_;
  std::shared_ptr<Backing> backing_;
  std::optional<QString> token_;
  bool loaded_ = false;
  std::optional<Future<Done>> loading_;
  Storage storage_ = Storage::none;
};

}  // namespace plex

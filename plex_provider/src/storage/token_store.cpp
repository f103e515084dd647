/*
 * Keeps the account token in memory on the GUI thread and mirrors it to the host's secret store
 * from worker threads. Each public operation first waits for a single shared load, then reads or
 * changes the in-memory copy; a change is followed by `persist`. Workers see only the
 * mutex-guarded `Backing`, never the members of the store itself. A worker saves the value wanted
 * when it runs, not the one wanted when it was queued, so late workers cannot bring back an old
 * token.
 */
#include "storage/token_store.h"

#include <vector>

#include "platform/user_folders.h"
#include "zenthra/off_gui.h"

namespace plex {

// What the worker threads share: the secret store (made on first use, off
// the GUI thread, since it asks the session bus) and the wanted state.
struct SecurePlexTokenStore::Backing {
  // Guards `store` and `wanted`. A worker holds it for its whole secret-store call, which is what
  // makes loads and saves run one at a time.
  std::mutex mutex;
  std::unique_ptr<orvel::platform::SecretStore> store;
  std::optional<std::string> wanted;  // what the latest change asks to keep
  std::string keyFile;
  std::string label;
  orvel::platform::SecretStore::Backend backend;

  // Call with `mutex` held: the first call creates the store, and two threads must not do that
  // together.
  orvel::platform::SecretStore& secrets() {
    if (!store) store = std::make_unique<orvel::platform::SecretStore>(keyFile, label, backend);
    return *store;
  }
  Storage where() { return secrets().HeldBySecretService() ? Storage::keyring : Storage::privateFile; }
};

namespace {
using Storage = SecurePlexTokenStore::Storage;
struct LoadResult {
  std::optional<QString> token;
  bool failed = false;
  Storage storage = Storage::none;
};
}  // namespace

// The backing is shared so that a worker still running keeps it alive through its own pointer. The
// body reads `options_` because the parameter has already been moved from.
SecurePlexTokenStore::SecurePlexTokenStore(Options options)
    : options_(std::move(options)), backing_(std::make_shared<Backing>()) {
  backing_->keyFile = options_.keyFile;
  backing_->label = options_.label;
  backing_->backend = options_.backend;
}

SecurePlexTokenStore::~SecurePlexTokenStore() = default;

std::shared_ptr<SecurePlexTokenStore> SecurePlexTokenStore::shared(LegacyTokenPreference legacy) {
  static std::weak_ptr<SecurePlexTokenStore> current;
  if (auto alive = current.lock()) return alive;
  Options options;
  const std::string folder = orvel::platform::DataFolder();
  // The folder has to exist with private access before a key file is placed in it.
  orvel::platform::EnsurePrivateFolder(folder);
  options.keyFile = folder + "/plex_token";
  options.legacy = std::move(legacy);
  auto made = std::make_shared<SecurePlexTokenStore>(std::move(options));
  // Kept for the process: windows come and go, the copy stays.
  static std::shared_ptr<SecurePlexTokenStore> keep;
  keep = made;
  current = made;
  return made;
}

// Three cases: already loaded completes at once, a load under way hands out its future so the
// secret store is asked once, and otherwise a new load starts.
Future<Done> SecurePlexTokenStore::ensureLoaded() {
  if (loaded_) return Future<Done>::ready({});
  if (loading_) return *loading_;
  // The preference is read here, before the worker starts, because its callbacks belong to the GUI
  // thread. An empty text counts as no legacy token.
  std::optional<QString> legacy = options_.legacy.read ? options_.legacy.read() : std::nullopt;
  if (legacy && legacy->isEmpty()) legacy.reset();
  auto backing = backing_;
  Future<LoadResult> load = zenthra::runOffGui([backing] {
    std::lock_guard<std::mutex> guard(backing->mutex);
    LoadResult result;
    const auto lookup = backing->secrets().Load();
    if (lookup.status == orvel::platform::SecretStore::Status::found) {
      result.token = QString::fromUtf8(reinterpret_cast<const char*>(lookup.secret.data()),
                                       static_cast<int>(lookup.secret.size()));
      result.storage = backing->where();
    } else {
      result.failed = lookup.status == orvel::platform::SecretStore::Status::failed;
    }
    return result;
  });
  Promise<Done> promise;
  // Set before the continuation is attached, since that continuation clears it again.
  loading_ = promise.future();
  load.then(
      nullptr,
      [this, promise, legacy](const LoadResult& result) {
        // Set before the legacy token is persisted, so reads arriving during the move get `token_`
        // at once instead of waiting for the save.
        loaded_ = true;
        loading_.reset();
        storage_ = result.storage;
        if (result.token && !result.token->isEmpty()) {
          token_ = result.token;
          // A stored token wins; a legacy copy left beside it only goes away.
          if (legacy && options_.legacy.remove) options_.legacy.remove();
          promise.complete({});
          return;
        }
        if (legacy) {
          token_ = legacy;
          // The load succeeds even if this save fails: the legacy token is usable from memory, and
          // its preference stays for the next start because `persist` removes it only after a
          // successful save.
          persist().then(nullptr, [promise](const Done&) { promise.complete({}); },
                         [promise](const FutureError&) { promise.complete({}); });
          return;
        }
        promise.complete({});
      },
      [this, promise](const FutureError& error) {
        // `loaded_` stays false here, so the next call starts a fresh load.
        loading_.reset();
        promise.fail(error);
      });
  return promise.future();
}

// Keeps the in-memory copy as it is now; on success the legacy preference
// goes, since the store holds the truth.
Future<Done> SecurePlexTokenStore::persist() {
  {
    std::lock_guard<std::mutex> guard(backing_->mutex);
    // Published under the lock before the worker is queued. With writes of "a" and then "b" in
    // quick succession, the first worker may already save "b"; the second then saves "b" again.
    backing_->wanted = token_ ? std::optional<std::string>(token_->toStdString()) : std::nullopt;
  }
  auto backing = backing_;
  Future<Storage> stored = zenthra::runOffGui([backing]() -> Storage {
    std::lock_guard<std::mutex> guard(backing->mutex);
    auto& secrets = backing->secrets();
    // No wanted value means the token was cleared, so the stored secret is removed rather than
    // overwritten with an empty one.
    if (!backing->wanted) {
      if (!secrets.Remove()) throw std::runtime_error("Could not remove the stored Plex token");
      return Storage::none;
    }
    const std::string& text = *backing->wanted;
    if (!secrets.Save(std::vector<uint8_t>(text.begin(), text.end()))) {
      throw std::runtime_error("Could not store the Plex token");
    }
    return backing->where();
  });
  Promise<Done> promise;
  stored.then(
      nullptr,
      [this, promise](const Storage& where) {
        storage_ = where;
        auto finish = [promise] { promise.complete({}); };
        if (options_.legacy.remove) {
          // The token is already stored by now, so the outcome of removing the preference does not
          // change the result.
          options_.legacy.remove().then(nullptr, [finish](const bool&) { finish(); },
                                        [finish](const FutureError&) { finish(); });
        } else {
          finish();
        }
      },
      [promise](const FutureError& error) { promise.fail(error); });
  return promise.future();
}

Future<std::optional<QString>> SecurePlexTokenStore::read() {
  return chain(ensureLoaded(), [this](const Done&) { return Future<std::optional<QString>>::ready(token_); });
}

Future<Done> SecurePlexTokenStore::write(const QString& token) {
  // Keeps an empty text from being saved as if it were a token.
  if (token.isEmpty()) return clear();
  return chain(ensureLoaded(), [this, token](const Done&) {
    // Changed only after the load has finished; otherwise the load's continuation could replace
    // the new token with the stored one.
    token_ = token;
    return persist();
  });
}

Future<Done> SecurePlexTokenStore::clear() {
  return chain(ensureLoaded(), [this](const Done&) {
    // `persist` also drops the legacy preference, without which the cleared token would be picked
    // up again at the next start.
    token_.reset();
    return persist();
  });
}

}  // namespace plex

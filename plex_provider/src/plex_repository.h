#pragma once
// The facade through which the Plex service and the screens reach the
// clients. Owns its clients; lives as long as the PlexService that owns it.
// Operations complete on the GUI loop. GUI-thread only.
#include <memory>

#include "clients/native_clients.h"

namespace plex {

class PlexRepository {
 public:
  PlexRepository(std::unique_ptr<NativePlexAuthClient> auth, std::unique_ptr<NativePlexDirectoryClient> directory,
                 std::unique_ptr<NativePlexLiveTvClient> liveTv)
      : auth_(std::move(auth)), directory_(std::move(directory)), liveTv_(std::move(liveTv)) {}

  Future<PlexPin> beginPinFlow() { return auth_->createPin(); }
  Future<std::optional<PlexToken>> pollForToken(const QString& pinId) { return auth_->pollForToken(pinId); }
  Future<QList<PlexHomeUser>> fetchHomeUsers() { return auth_->listHomeUsers(); }
  Future<Done> signOut() { return auth_->signOut(); }
  Future<QList<PlexServer>> fetchServers() { return directory_->listResources(); }
  Future<QList<PlexLibrarySection>> fetchSections(const PlexServer& server) { return directory_->listSections(server); }
  Future<QList<PlexDvr>> listLiveTvDvrs(const PlexServer& server) { return liveTv_->listDvrs(server); }

  NativePlexDirectoryClient& directory() { return *directory_; }

 private:
  std::unique_ptr<NativePlexAuthClient> auth_;
  std::unique_ptr<NativePlexDirectoryClient> directory_;
  std::unique_ptr<NativePlexLiveTvClient> liveTv_;
};

struct PlexProviderFactory {
  PlexHeadersBuilder headers;
  std::shared_ptr<PlexTokenStore> tokenStore;

  std::unique_ptr<PlexRepository> createRepository() const {
    return std::make_unique<PlexRepository>(std::make_unique<NativePlexAuthClient>(headers, tokenStore),
                                            std::make_unique<NativePlexDirectoryClient>(headers, tokenStore),
                                            std::make_unique<NativePlexLiveTvClient>(tokenStore));
  }
};

}  // namespace plex

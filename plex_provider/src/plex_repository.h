/*
 * Forwards each call from the service and the screens to one of four clients: account sign-in,
 * directory browsing, Live TV or playback. The repository keeps no state besides the clients it
 * owns, so a call's result and its errors are whatever the client's future carries. Recording is
 * the exception: it is answered here without a client. The factory below builds all four around a
 * single token store, so a token stored through it is there for each of them.
 */
#pragma once
// The facade through which the Plex service and the screens reach the
// clients. Owns its clients; lives as long as the PlexService that owns it.
// Operations complete on the GUI loop. GUI-thread only.
#include <memory>

#include "clients/native_clients.h"

namespace plex {

class PlexRepository {
 public:
  // Takes ownership of all four clients. None may be null, because the forwarding methods
  // dereference them without a check.
  PlexRepository(std::unique_ptr<NativePlexAuthClient> auth, std::unique_ptr<NativePlexDirectoryClient> directory,
                 std::unique_ptr<NativePlexLiveTvClient> liveTv, std::unique_ptr<NativePlexPlaybackClient> playback)
      : auth_(std::move(auth)),
        directory_(std::move(directory)),
        liveTv_(std::move(liveTv)),
        playback_(std::move(playback)) {}

  Future<PlexPin> beginPinFlow() { return auth_->createPin(); }
  Future<std::optional<PlexToken>> pollForToken(const QString& pinId) { return auth_->pollForToken(pinId); }
  Future<QList<PlexHomeUser>> fetchHomeUsers() { return auth_->listHomeUsers(); }
  Future<Done> signOut() { return auth_->signOut(); }
  Future<QList<PlexServer>> fetchServers() { return directory_->listResources(); }
  Future<QList<PlexLibrarySection>> fetchSections(const PlexServer& server) { return directory_->listSections(server); }
  // `pageSize` comes before `start` and both are int64_t, so swapped arguments still compile; keep
  // the order the same here and in the client call.
  Future<PlexItemsPage> fetchSectionItems(const PlexServer& server, const QString& sectionId, int64_t pageSize,
                                          int64_t start, const QJsonObject& filters = {}) {
    return directory_->listItems(server, sectionId, pageSize, start, filters);
  }
  Future<PlexItemsPage> search(const PlexServer& server, const QString& query, int32_t pageSize = 50) {
    return directory_->search(server, query, pageSize);
  }
  Future<PlexItem> fetchItemDetails(const PlexServer& server, const QString& ratingKey) {
    return directory_->fetchDetails(server, ratingKey);
  }
  Future<QList<PlexItem>> fetchItemChildren(const PlexServer& server, const QString& ratingKey) {
    return directory_->fetchChildren(server, ratingKey);
  }
  Future<QList<PlexDvr>> listLiveTvDvrs(const PlexServer& server) { return liveTv_->listDvrs(server); }
  Future<QList<PlexChannel>> listLiveTvChannels(const PlexServer& server, const std::optional<QString>& dvrId,
                                                bool includeDisabled = false) {
    return liveTv_->listChannels(server, dvrId, includeDisabled);
  }
  Future<PlexStream> playLiveTvChannel(const PlexServer& server, const QString& channelKey,
                                       const std::optional<QString>& dvrId) {
    return liveTv_->playChannel(server, channelKey, dvrId);
  }
  // This system records nothing: the request completes at once and sends
  // nothing to the server.
  Future<Done> scheduleLiveTvRecording(const PlexServer&, const PlexProgram&) { return Future<Done>::ready(Done{}); }
  Future<QList<PlexProgram>> loadLiveTvChannelGuide(const PlexServer& server, const QString& guideKey,
                                                    const QDate& date, const std::optional<QString>& dvrId) {
    return liveTv_->getChannelGuide(server, guideKey, date, dvrId);
  }
  // Takes the item alone, while the two calls below need the server and the rating key spelled
  // out.
  Future<PlexPlayPlan> planPlayback(const PlexItem& item) { return playback_->planPlayback(item); }
  // Duration comes before position, both in milliseconds and of the same type, so the compiler
  // will not catch a swap.
  Future<Done> updateTimeline(const PlexServer& server, const QString& ratingKey, int64_t durationMs,
                              int64_t positionMs, PlexTimelineState state) {
    return playback_->updateTimeline(server, ratingKey, durationMs, positionMs, state);
  }
  Future<Done> setWatched(const PlexServer& server, const QString& ratingKey) {
    return playback_->setWatched(server, ratingKey);
  }

  // The reference is valid only while this repository lives; ownership stays here.
  NativePlexDirectoryClient& directory() { return *directory_; }

 private:
  std::unique_ptr<NativePlexAuthClient> auth_;
  std::unique_ptr<NativePlexDirectoryClient> directory_;
  std::unique_ptr<NativePlexLiveTvClient> liveTv_;
  std::unique_ptr<NativePlexPlaybackClient> playback_;
};

// Holds what the clients are built from. `createRepository` is const and copies these members, so
// it can be called again and gives a new set of clients each time.
struct PlexProviderFactory {
  PlexHeadersBuilder headers;
  // Shared rather than copied: repositories made from one factory all use the same store.
  std::shared_ptr<PlexTokenStore> tokenStore;

  std::unique_ptr<PlexRepository> createRepository() const {
    // Only the sign-in and directory clients receive the headers; the Live TV and playback clients
    // are given just the token store.
    return std::make_unique<PlexRepository>(std::make_unique<NativePlexAuthClient>(headers, tokenStore),
                                            std::make_unique<NativePlexDirectoryClient>(headers, tokenStore),
                                            std::make_unique<NativePlexLiveTvClient>(tokenStore),
                                            std::make_unique<NativePlexPlaybackClient>(tokenStore));
  }
};

}  // namespace plex

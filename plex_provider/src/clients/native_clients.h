#pragma once
// The clients of the package over the core's Plex functions. Every core call
// runs off the GUI thread (zenthra::runOffGui: each may block up to 60 s)
// and its answer is read into records there; results and failures arrive on
// the GUI loop. A call reads the token from the token store first; a missing
// token or server address never reaches the core (listings come back
// empty). Clients hold shared handles only, so a call in flight outlives a
// disposed service safely. GUI-thread only.
#include <memory>
#include <optional>

#include <QList>

#include "models/plex_home_user.h"
#include "models/plex_item.h"
#include "models/plex_live_tv.h"
#include "models/plex_pin.h"
#include "models/plex_playback.h"
#include "models/plex_server.h"
#include "plex_headers.h"
#include "storage/token_store.h"
#include "utils/plex_future.h"

namespace plex {

class NativePlexAuthClient {
 public:
  NativePlexAuthClient(PlexHeadersBuilder headers, std::shared_ptr<PlexTokenStore> tokens)
      : headers_(std::move(headers)), tokens_(std::move(tokens)) {}
  // Fails with "Failed to create Plex PIN" when the core answers nothing.
  Future<PlexPin> createPin();
  // A linked PIN's token, stored before the result arrives; absent before.
  Future<std::optional<PlexToken>> pollForToken(const QString& pinId);
  Future<QList<PlexHomeUser>> listHomeUsers();
  Future<Done> signOut();

 private:
  PlexHeadersBuilder headers_;
  std::shared_ptr<PlexTokenStore> tokens_;
};

class NativePlexDirectoryClient {
 public:
  NativePlexDirectoryClient(PlexHeadersBuilder headers, std::shared_ptr<PlexTokenStore> tokens)
      : headers_(std::move(headers)), tokens_(std::move(tokens)) {}
  Future<QList<PlexServer>> listResources();
  Future<QList<PlexLibrarySection>> listSections(const PlexServer& server);
  // {"sectionId", "start", "size"} and then every filter (which may replace them).
  Future<PlexItemsPage> listItems(const PlexServer& server, const QString& sectionId, int64_t pageSize, int64_t start,
                                  const QJsonObject& filters = {});
  Future<PlexItemsPage> searchHubs(const PlexServer& server, const QString& query, int32_t limit = 50);
  Future<PlexItemsPage> search(const PlexServer& server, const QString& query, int32_t limit = 50);
  // Fails with "Not authenticated", "Server unreachable" or "Failed to fetch details".
  Future<PlexItem> fetchDetails(const PlexServer& server, const QString& ratingKey);
  Future<QList<PlexItem>> fetchChildren(const PlexServer& server, const QString& ratingKey);

 private:
  PlexHeadersBuilder headers_;
  std::shared_ptr<PlexTokenStore> tokens_;
};

class NativePlexLiveTvClient {
 public:
  explicit NativePlexLiveTvClient(std::shared_ptr<PlexTokenStore> tokens) : tokens_(std::move(tokens)) {}
  // "Dvr", then "DVR", then "Device" entries; those without an id dropped.
  Future<QList<PlexDvr>> listDvrs(const PlexServer& server);
  // The DVR named by `dvrId` (else the first); fails with "No DVRs available".
  Future<QList<PlexChannel>> listChannels(const PlexServer& server, const std::optional<QString>& dvrId,
                                          bool includeDisabled = false);
  // Fails with "Not authenticated", "Server unreachable", "No DVRs available",
  // "Tune failed", the answer's error, or when no stream URL came back.
  Future<PlexStream> playChannel(const PlexServer& server, const QString& channelKey,
                                 const std::optional<QString>& dvrId);
  // The programmes of `date` (its own calendar day) on the channel whose
  // guide key is `guideKey`, from the guide of the DVR named by `dvrId`
  // (else the first): those with a channel and an end after their start,
  // earliest first.
  Future<QList<PlexProgram>> getChannelGuide(const PlexServer& server, const QString& guideKey, const QDate& date,
                                             const std::optional<QString>& dvrId);

 private:
  std::shared_ptr<PlexTokenStore> tokens_;
};

// Playback plans and the server's record of what was watched.
class NativePlexPlaybackClient {
 public:
  explicit NativePlexPlaybackClient(std::shared_ptr<PlexTokenStore> tokens) : tokens_(std::move(tokens)) {}
  // Direct play preferred, transcoding allowed. Fails with "Not
  // authenticated", "Server unreachable", "Failed to plan playback" or the
  // core's error text.
  Future<PlexPlayPlan> planPlayback(const PlexItem& item);
  // Without token or base nothing is sent; the server's answer is not read.
  Future<Done> updateTimeline(const PlexServer& server, const QString& ratingKey, int64_t durationMs,
                              int64_t positionMs, PlexTimelineState state);
  Future<Done> setWatched(const PlexServer& server, const QString& ratingKey);

 private:
  std::shared_ptr<PlexTokenStore> tokens_;
};

// The answer of a core call that must hold objects only.
QList<QJsonObject> objectsOf(const QJsonArray& list);

}  // namespace plex

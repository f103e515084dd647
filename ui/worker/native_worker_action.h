#pragma once
// The vocabulary of the background worker's protocol: 55 actions in a fixed
// order. The index is what crosses to the worker and what its dispatcher
// switches on, so entries are only ever added at the end.
#include <cstdint>

#include <QString>

namespace app {

#define APP_NATIVE_WORKER_ACTIONS(X)                                                                         \
  X(initStores) X(initHistoryStore) X(epgIngestXmltv) X(epgPrune) X(historyAddChannel) X(historyGetChannels) \
  X(historyClearChannels) X(historyUpsertMovie) X(historyUpdateMovieProgress) X(historyMarkMovieWatched)    \
  X(historyGetMovie) X(historyUpsertEpisode) X(historyUpdateEpisodeProgress) X(historyMarkEpisodeWatched)   \
  X(historyGetEpisode) X(historyGetSeriesEpisodes) X(historyGetResumeEpisode) X(historyGetRecent)           \
  X(historyClearAll) X(historyGetAllMovies) X(historyGetAllEpisodes) X(contentGetProviderId)                \
  X(contentSyncProviders) X(contentPruneProvider) X(contentFindSeriesIdByName) X(contentAddFavorite)        \
  X(contentRemoveFavorite) X(contentIsFavorite) X(contentSetCategoryHidden) X(contentSetItemHidden)         \
  X(contentSetCategoryAdult) X(contentSetItemAdult) X(contentSetMetadata) X(contentSetAdultRegex)           \
  X(contentSetProviderFilterAdult) X(contentResetAllHiddenFlags) X(epgIngestXmltvFile) X(epgIngestXmltvUrl) \
  X(epgInsertEvent) X(epgRunRetentionPolicy) X(epgVacuum) X(homerunAddDeviceAsProvider) X(settingsGet)     \
  X(settingsGetInt) X(settingsGetBool) X(settingsSet) X(settingsSetInt) X(settingsSetBool)                  \
  X(settingsGetAllJson) X(contentListProviders) X(contentGetFavorites) X(contentGetEpgDataCoverage)         \
  X(homerunDiscover) X(getNextEpisode) X(epgGetMeta)

enum class NativeWorkerAction : int32_t {
#define APP_ACTION_ENUM(name) name,
  APP_NATIVE_WORKER_ACTIONS(APP_ACTION_ENUM)
#undef APP_ACTION_ENUM
};

inline constexpr int kNativeWorkerActionCount = 55;

// "NativeWorkerAction." followed by the value's name, e.g.
// "NativeWorkerAction.historyGetMovie"; "" for an index outside the list.
QString qualifiedName(NativeWorkerAction action);
// The bare name ("historyGetMovie").
QString actionName(NativeWorkerAction action);

}  // namespace app

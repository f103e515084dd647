#pragma once
// The names on the core's event socket ("/ws" of the local server): the
// "type" of each event the core pushes and the stages a "sync_progress"
// event reports. The core writes them and the UI reads them from here, so a
// name cannot drift on one side only. The texts are the wire's: a reader
// compares what was sent with these, as sent (the stages are capitalised),
// and changing a text here changes the protocol.
namespace push_channel {

namespace event {

// A sync's step: {"type":"sync_progress","data":{"provider","stage","total",
// "current","progress","message"}}, "stage" one of sync_stage below.
inline constexpr const char* kSyncProgress = "sync_progress";
// Content changed outside a sync: {"type":"catalog_changed","data":{"what",...}}.
inline constexpr const char* kCatalogChanged = "catalog_changed";

}  // namespace event

// The stages of "sync_progress", in the order of the core's sync stages.
namespace sync_stage {

inline constexpr const char* kIdle = "Idle";
inline constexpr const char* kCategories = "Categories";
inline constexpr const char* kChannels = "Channels";
inline constexpr const char* kVod = "Vod";
inline constexpr const char* kSeries = "Series";
inline constexpr const char* kEpg = "Epg";
// The last record of a sync that stored its catalogue.
inline constexpr const char* kComplete = "Complete";
// The last record of a sync that ended without storing; "message" says why.
inline constexpr const char* kFailed = "Failed";

}  // namespace sync_stage

}  // namespace push_channel

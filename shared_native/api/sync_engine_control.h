#pragma once
// The sync engine behind slot 229's sync handle, seen as a SyncControl.
// Progress records become "sync_progress" events for the push channel.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "api/sync_runs.h"

namespace catalog::sync {
struct SyncProgress;
}

namespace catalog::api {

// The text of a sync stage in events; empty for a value outside the stages.
std::string_view sync_stage_text(int32_t stage);
// {"type":"sync_progress","data":{"provider","stage","total","current",
// "progress","message"}}: the event every WebSocket client gets.
std::string sync_progress_event(const sync::SyncProgress& progress);

// `engine` is the handle of the sync table functions; it is borrowed and must
// outlive the result.
std::shared_ptr<SyncControl> borrow_sync_engine(void* engine);

}  // namespace catalog::api

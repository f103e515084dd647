#pragma once
// The sync engine behind slot 229's sync handle, seen as a SyncControl.
// Progress records become "sync_progress" events for the push channel.

#include <memory>

#include "api/sync_runs.h"

namespace catalog::api {

// `engine` is the handle of the sync table functions; it is borrowed and must
// outlive the result.
std::shared_ptr<SyncControl> borrow_sync_engine(void* engine);

}  // namespace catalog::api

// Table functions that open and close history stores and look after a
// history database as a whole.
#include "frame/vyk_functions.h"
#include "history/history_maintenance.h"
#include "history/slot_support.h"

using namespace catalog::history;
using namespace catalog::history::slots;
using vyk::api::reporting;

extern "C" void* catalog_history_open(const char* db_path) {
  return reporting<void*>(nullptr, [&]() -> void* {
    if (!db_path) return refuse<void*>("Database path is null", nullptr);
    // release() gives up ownership: the store now belongs to the caller, who ends it with
    // catalog_history_close.
    return open_history_store(db_path).release();
  });
}

extern "C" void catalog_history_close(void* history) {
  // The cast must name the same type that catalog_history_open released. A null pointer is not
  // filtered out here but passed on.
  vyk::api::quiet_void([&] { close_history_store(static_cast<HistoryStore*>(history)); });
}

extern "C" int32_t catalog_history_clear_channels(void* history, const char* provider_name) {
  return reporting<int32_t>(-1, [&] {
    if (!history) return refuse(kStoreIsNull, -1);
    // A null provider ends up as an empty name and therefore clears the channels of every
    // provider, just as "" does.
    return clear_channels(as_store(history), text(provider_name));
  });
}

extern "C" int32_t catalog_history_clear_all(void* history) {
  // Only the chosen branch is evaluated, so as_store() is not reached with a null pointer.
  return reporting<int32_t>(-1, [&] { return history ? clear_all(as_store(history)) : refuse(kStoreIsNull, -1); });
}

extern "C" int32_t catalog_history_clear_movies(void* history) {
  return reporting<int32_t>(-1,
                            [&] { return history ? clear_movies(as_store(history)) : refuse(kStoreIsNull, -1); });
}

extern "C" int32_t catalog_history_clear_episodes(void* history) {
  return reporting<int32_t>(-1,
                            [&] { return history ? clear_episodes(as_store(history)) : refuse(kStoreIsNull, -1); });
}

extern "C" int32_t catalog_history_prune_older_than(void* history, int64_t cutoff_sec) {
  return reporting<int32_t>(-1, [&] {
    // The cut-off goes on unchecked; zero or a negative value simply matches no row with a later
    // time.
    return history ? prune_older_than(as_store(history), cutoff_sec) : refuse(kStoreIsNull, -1);
  });
}

extern "C" int32_t catalog_history_vacuum(void* history) {
  return reporting<int32_t>(-1, [&] { return history ? vacuum(as_store(history)) : refuse(kStoreIsNull, -1); });
}

extern "C" char* catalog_history_get_stats(void* history) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!history) return refuse<char*>(kStoreIsNull, nullptr);
    // get_stats returns a std::string that dies with this lambda, so hand_out has to turn it into
    // the char* that leaves the call.
    return hand_out(get_stats(as_store(history)));
  });
}

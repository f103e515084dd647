// Table functions of the channel history.
#include "frame/vyk_functions.h"
#include "history/channel_history.h"
#include "history/slot_support.h"

using namespace catalog::history;
using namespace catalog::history::slots;
using vyk::api::reporting;

// Only the category may be null here. It goes through text(), and the tests expect such an entry
// to be listed without a "c" member.
extern "C" int32_t catalog_history_add_channel(void* history, const char* provider_name, const char* category_id,
                                               const char* channel_json) {
  return reporting<int32_t>(-1, [&] {
    // The check has to come before as_store, since add_channel takes the store by reference.
    if (!history || !provider_name || !channel_json) {
      return refuse("Store, provider_name, or channel_json is null", -1);
    }
    return add_channel(as_store(history), provider_name, text(category_id), channel_json);
  });
}

// A null provider is not refused: it lists the channels of all providers, just as an empty one
// does.
extern "C" char* catalog_history_get_channels(void* history, const char* provider_name, int32_t limit,
                                              int32_t offset) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!history) return refuse<char*>(kStoreIsNull, nullptr);
    // get_channels lets exceptions propagate, so it is called inside reporting, which is given
    // nullptr as the value for failure.
    return hand_out(get_channels(as_store(history), text(provider_name), limit, offset));
  });
}

extern "C" char* catalog_history_get_unique_channels(void* history, const char* provider_name, int32_t limit,
                                                     int32_t offset) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!history) return refuse<char*>(kStoreIsNull, nullptr);
    return hand_out(get_unique_channels(as_store(history), text(provider_name), limit, offset));
  });
}

#pragma once
// Conversions shared by the history table functions. Each table function runs
// its whole body inside vyk::api::reporting (last error cleared on entry,
// exceptions turned into the failure value), checks its pointers, converts
// its arguments and calls one operation of the store.

#include <optional>
#include <string>

#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "history/history_store.h"

namespace catalog::history::slots {

inline HistoryStore& as_store(void* history) { return *static_cast<HistoryStore*>(history); }

// A null optional text counts as empty.
inline std::string text(const char* value) { return value ? std::string(value) : std::string(); }

// Records `message` as the thread's last error and answers `fail`.
template <typename T>
T refuse(const char* message, T fail) {
  vyk::api::set_last_error(message);
  return fail;
}

// A heap copy for the caller, or null for "nothing found".
inline char* hand_out(const std::optional<std::string>& json) {
  return json ? vyk::api::copy_to_c_string(*json) : nullptr;
}

constexpr const char* kStoreIsNull = "Store is null";

}  // namespace catalog::history::slots

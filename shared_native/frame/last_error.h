#pragma once
// The calling thread's last error and the copy-out rule of the function table.
//
// Every reporting table function empties the thread's text on entry; the first
// error recorded after that stays until the next clear, so a later, secondary
// failure never hides the cause. The text is per thread and needs no lock; a
// caller reads it on the thread that made the failing call.

#include <string>
#include <string_view>

namespace vyk::api {

// Records `message` unless an error is already recorded; null records "Unknown error".
void set_last_error(const char* message);
inline void set_last_error(const std::string& message) { set_last_error(message.c_str()); }

// Empties the calling thread's text.
void clear_last_error();

// The thread's text, or null when none is recorded. Valid until the thread's
// next call that clears or sets it.
const char* last_error_or_null();

// malloc'd copy of `text` with its NUL; null when the allocation fails. The
// caller releases it with zenthra_free_string.
char* copy_to_c_string(std::string_view text);

}  // namespace vyk::api

/*
 * Holds the version text that vyk_entry writes to the log.
 */
#pragma once

namespace zenthra {
inline constexpr const char* kVersion = "1.0.0";
}

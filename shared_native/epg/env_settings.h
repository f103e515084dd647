#pragma once
// Reading numeric tuning settings from the environment. A setting that is
// unset, empty, does not begin with digits (after white space and a sign) or
// is out of range gives the default; bytes after the leading digits are
// ignored ("12x" is 12). Any thread; reads the environment on every call.

#include <cstdint>

namespace catalog::util {

// A value from 1 to 2147483647.
int32_t env_int(const char* name, int32_t fallback);
// A value from 1 to the largest unsigned 64-bit number; no sign allowed.
uint64_t env_uint64(const char* name, uint64_t fallback);

}  // namespace catalog::util

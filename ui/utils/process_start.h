#pragma once
// How long ago this process started, in milliseconds: the kernel's record of
// the process's start (clock ticks since boot, about 10 ms resolution)
// against the boot-time clock. Null when it cannot be read.
#include <cstdint>
#include <optional>

namespace app {

std::optional<std::int64_t> msSinceProcessStart();

}  // namespace app

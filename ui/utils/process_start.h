#pragma once
// When this process started, as wall-clock milliseconds since the epoch,
// read from the kernel's process table (boot time plus the process's start
// in clock ticks, so about 10 ms resolution). Null when it cannot be read.
#include <cstdint>
#include <optional>

namespace app {

std::optional<std::int64_t> processStartEpochMs();

}  // namespace app
